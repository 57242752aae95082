/*
 * Sets up the handler's starting statistics for a deep scan: the total sectors it will cover, the
 * sectors an earlier reused scan already examined, and the per-kind counts of hits already in the
 * store. Free-space modes count only the planned free-space chunks, while other modes count the
 * volume size and walk the chunk map over the scan range.
 */
#include "scan/scan_stats_prep.h"

#include <algorithm>
#include <string>

#include "core/memory_tags.h"
#include "scan/scan_clock.h"

namespace trovium {
namespace {

// Both an index past the end of the map and an examined mark count the chunk as done, so planned
// chunks beyond the map add to the done total.
bool ChunkAlreadyDone(const ChunkOrder& order, uint64_t chunk_lba) {
  uint64_t index = chunk_lba / kChunkSectors;
  return index >= order.map.size() || order.map.Get(index) == kChunkExamined;
}

}  // namespace

void PrepareScanStats(ScanStats& stats, const ChunkOrder& order, const HitStore& store, uint64_t volume_sector_count) {
  stats = ScanStats{};
  if (IsFreeSpaceMode(order.mode)) {
    stats.totalSectors = order.FreeSpaceChunks.size() * kChunkSectors;
    for (uint64_t lba : order.FreeSpaceChunks) {
      // Without a range every free-space chunk is outside, so the whole total starts as done.
      bool outside = !order.has_range || lba < order.ScanStart || lba > order.ScanEnd;
      if (outside || ChunkAlreadyDone(order, lba)) stats.doneSectors += kChunkSectors;
    }
  } else {
    stats.totalSectors = volume_sector_count;
    // The map bounds the walk; positions past it count as done without one
    // step each, so a range far larger than the device cannot spin here.
    if (order.has_range) {
      uint64_t first = order.ScanStart / kChunkSectors;
      uint64_t last = order.ScanEnd / kChunkSectors;
      for (uint64_t i = first; i <= last && i < order.map.size(); ++i) {
        if (order.map.Get(i) == kChunkExamined) stats.doneSectors += kChunkSectors;
      }
      if (last >= order.map.size()) {
        // For example, with a map of 10 chunks and a range over chunks 4 to 15, the loop covers 4
        // to 9 and this adds chunks 10 to 15 (15 - 10 + 1 = 6); for chunks 12 to 15 it adds 4.
        uint64_t beyond = last - std::max(first, order.map.size()) + 1;
        stats.doneSectors += beyond * kChunkSectors;
      }
    }
  }
  SetInitialDoneSectors(stats.doneSectors);

  // Hits of a reused scan.
  HitList hits{MemAllocator<ScanHit>(kTagCollectedHits)};
  CollectHits(store, hits, false, false);
  uint64_t counted = 0;
  for (const ScanHit& hit : hits) {
    ++counted;
    // The end test compares chunk indices, so a hit anywhere in ScanEnd's chunk counts, even past
    // ScanEnd itself; without a range no hit counts.
    bool inside = order.has_range && hit.lba >= order.ScanStart && hit.lba / kChunkSectors <= order.ScanEnd / kChunkSectors;
    if (inside) CountScanHit(stats, hit.kind);
    // With fewer than 787 hits no status text is posted.
    if (counted % 787 == 0) {
      std::string text = "扇区信息: " + std::to_string(counted) + " / " + std::to_string(hits.size());
      PostStatusText("正在处理扇区信息！", text);
    }
  }
}

}  // namespace trovium
