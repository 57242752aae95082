/*
 * Decides the order in which the deep scan's reader takes chunks. SetUpChunkOrder fixes the
 * chunk-aligned range and, outside free-space modes, fills a priority list from a settings range
 * and, for big whole-device scans, a sparse sweep. Free-space modes get their list from
 * SetFreeSpaceChunks. NextChunk drains the priority list, then walks a cursor through the range,
 * taking a chunk only when its map byte can be claimed, so a chunk listed twice is read once.
 * During big whole-device scans, HintsFromChunk and HintsFromGptEntries push chunks where boot
 * sectors, volumes or MFT starts may lie onto the list's front.
 */
#include "scan/chunk_order.h"

#include <algorithm>
#include <optional>

#include "io/boot_sector.h"
#include "io/sizes.h"
#include "io/struct_kind.h"

namespace trovium {
namespace {

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  uint64_t sum = 0;
  // Sums past 2^64 become UINT64_MAX, so a range near the top of the LBA space ends at the last
  // chunk instead of wrapping to a small LBA.
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

// Adds, under the lock already held, the chunk holding lba at the back.
void AppendPlanned(ChunkOrder& order, uint64_t lba) {
  // Once kMaxPriorityChunks are listed, further plans are dropped; they lie in the range, so the
  // linear walk can still reach them.
  if (order.PriorityChunks.size() < kMaxPriorityChunks) order.PriorityChunks.push_back(ChunkStartOf(lba));
}

// The last chunk LBA that the map can hold, or the range's end, whichever is lower.
uint64_t LastPlannableChunk(const ChunkOrder& order) {
  if (order.map.empty()) return 0;
  // For example, a map of 3 chunks caps this at 2 * kChunkSectors.
  return std::min(order.ScanEnd, (order.map.size() - 1) * kChunkSectors);
}

void PlanPriorityRange(ChunkOrder& order, const ChunkOrderPlan& plan) {
  // A start and size of 0 mean no priority range; a size of 0 with a nonzero start plans only the
  // chunk holding the start.
  if (plan.priority_size == 0 && plan.priority_start == 0) return;
  uint64_t first = ChunkStartOf(plan.priority_start);
  uint64_t last = plan.priority_size == 0
                      ? first
                      : ChunkStartOf(SaturatingAdd(plan.priority_start, plan.priority_size) - 1);
  // Only what lies in the scan range and the map is listed, so a huge range
  // from the settings cannot make a huge list.
  first = std::max(first, order.ScanStart);
  last = std::min(last, LastPlannableChunk(order));
  for (uint64_t pos = first; pos <= last && !order.map.empty(); pos += kChunkSectors) AppendPlanned(order, pos);
}

// A sparse sweep, one chunk per GiB, so the whole device is sampled first.
void PlanSweep(ChunkOrder& order, const ChunkOrderPlan& plan) {
  if (!order.BigWholeDeviceScan || plan.sector_count <= kSweepMinSectors) return;
  uint64_t last = std::min(SaturatingAdd(plan.start_lba, plan.sector_count), LastPlannableChunk(order));
  // The walk begins at the sweep step at or below start_lba and skips positions before it;
  // AppendPlanned rounds each position to its chunk.
  for (uint64_t pos = plan.start_lba - plan.start_lba % kSweepStepSectors; pos <= last && !order.map.empty();
       pos += kSweepStepSectors) {
    if (pos >= plan.start_lba) AppendPlanned(order, pos);
  }
}

bool InRange(const ChunkOrder& order, uint64_t chunk_lba) {
  // Without a range nothing is in range, so every priority entry is then discarded.
  return order.has_range && chunk_lba >= order.ScanStart && chunk_lba <= order.ScanEnd;
}

// Record number of a FILE record at `at` in the chunk; false for records
// whose header has no room for it (before the 3.1 layout).
bool FileRecordNumber(ByteView chunk, size_t at, uint32_t& number) {
  uint16_t usa_offset = 0;
  if (!chunk.le16(at + 4, usa_offset) || usa_offset < 0x30) return false;
  return chunk.le32(at + 44, number);
}

}  // namespace

ChunkOrder& CurrentChunkOrder() {
  static ChunkOrder order;
  return order;
}

bool IsBigWholeDeviceScan(const ChunkOrderPlan& plan) {
  uint64_t threshold = plan.removable ? kBigScanRemovableSectors : kBigScanFixedSectors;
  // Only a scan of the whole device from LBA 0, larger than the threshold for its media kind,
  // counts as big.
  return plan.start_lba == 0 && plan.sector_count == plan.device_sectors && plan.sector_count > threshold;
}

void SetUpChunkOrder(ChunkOrder& order, const ChunkOrderPlan& plan) {
  std::lock_guard<std::mutex> lock(order.ChunkOrderLock);
  order.mode = plan.mode;
  order.has_range = plan.sector_count != 0;
  order.ScanStart = ChunkStartOf(plan.start_lba);
  // ScanEnd is the chunk holding the range's last sector. For example, start 0 with three chunks'
  // worth of sectors gives 2 * kChunkSectors.
  order.ScanEnd = order.has_range ? ChunkStartOf(SaturatingAdd(plan.start_lba, plan.sector_count) - 1) : order.ScanStart;
  order.ScanCursor = order.ScanStart;
  order.BigWholeDeviceScan = IsBigWholeDeviceScan(plan) ? 1 : 0;
  order.PriorityChunks.clear();
  order.FreeSpaceChunks.clear();
  if (IsFreeSpaceMode(plan.mode) || !order.has_range) return;
  PlanPriorityRange(order, plan);
  PlanSweep(order, plan);
}

void SetFreeSpaceChunks(ChunkOrder& order, std::vector<uint64_t> chunks) {
  // The chunks are rounded, sorted and deduplicated before the lock is taken. The same list
  // becomes both the queue to drain and the kept set.
  for (uint64_t& lba : chunks) lba = ChunkStartOf(lba);
  std::sort(chunks.begin(), chunks.end());
  chunks.erase(std::unique(chunks.begin(), chunks.end()), chunks.end());
  std::lock_guard<std::mutex> lock(order.ChunkOrderLock);
  order.PriorityChunks.assign(chunks.begin(), chunks.end());
  order.FreeSpaceChunks = std::move(chunks);
}

bool NextChunk(ChunkOrder& order, uint64_t& lba) {
  std::lock_guard<std::mutex> lock(order.ChunkOrderLock);
  while (!order.PriorityChunks.empty()) {
    uint64_t candidate = order.PriorityChunks.front();
    order.PriorityChunks.pop_front();
    // Out-of-range entries and chunks already claimed are popped until one can be claimed.
    if (!InRange(order, candidate)) continue;
    if (order.map.Claim(candidate / kChunkSectors)) {
      lba = candidate;
      return true;
    }
  }
  // Free-space modes stop once their list is empty; they never walk the range.
  if (IsFreeSpaceMode(order.mode) || !order.has_range) return false;
  uint64_t pos = order.ScanCursor;
  // The map bound also keeps pos far from wrapping.
  while (pos <= order.ScanEnd && pos / kChunkSectors < order.map.size()) {
    if (order.map.Claim(pos / kChunkSectors)) {
      order.ScanCursor = pos + kChunkSectors;
      lba = pos;
      return true;
    }
    pos += kChunkSectors;
  }
  // The cursor stays where the walk ended, so later calls skip chunks already passed.
  order.ScanCursor = pos;
  return false;
}

void AddPriorityChunk(ChunkOrder& order, uint64_t lba) {
  std::lock_guard<std::mutex> lock(order.ChunkOrderLock);
  uint64_t chunk = ChunkStartOf(lba);
  // Hints go to the front so they are taken next. They are ignored outside big whole-device scans
  // or the range, and dropped once the list is full.
  if (!order.BigWholeDeviceScan || !InRange(order, chunk)) return;
  if (order.PriorityChunks.size() >= kMaxPriorityChunks) return;
  order.PriorityChunks.push_front(chunk);
}

void MarkChunkExamined(ChunkOrder& order, uint64_t chunk_lba) {
  order.map.MarkExamined(chunk_lba / kChunkSectors);
}

void ResetUnexaminedChunks(ChunkOrder& order) { order.map.ResetUnexamined(); }

bool CopyChunkMap(const ChunkOrder& order, void*& block, uint64_t& size) { return order.map.Copy(block, size); }

void HintsFromChunk(ChunkOrder& order, std::span<const ScanHit> hits, ByteView chunk, uint64_t chunk_lba) {
  {
    std::lock_guard<std::mutex> lock(order.ChunkOrderLock);
    // The lock is held only for this check, because AddPriorityChunk takes it again for each hint.
    if (!order.BigWholeDeviceScan) return;
  }
  auto sector_of = [&](uint64_t lba) -> ByteView {
    if (lba < chunk_lba || lba - chunk_lba >= chunk.size() / kSectorBytes) return ByteView();
    return chunk.sub(static_cast<size_t>((lba - chunk_lba) * kSectorBytes), kSectorBytes);
  };
  // Hints the chunk at lba + n and the one after it; a sum that would overflow gives no hint.
  auto hint_after = [&](uint64_t lba, uint64_t n) {
    uint64_t at = 0;
    if (__builtin_add_overflow(lba, n, &at)) return;
    AddPriorityChunk(order, at);  // a backup boot sector
    if (at <= UINT64_MAX - kChunkSectors) AddPriorityChunk(order, at + kChunkSectors);  // the next volume
  };
  uint32_t file_records = 0;
  for (const ScanHit& hit : hits) {
    if (hit.kind == StructKind::kNtfsFileRecord) ++file_records;
    if (hit.kind != StructKind::kNtfsBoot && hit.kind != StructKind::kFat16Boot && hit.kind != StructKind::kFat32Boot)
      continue;
    if (hit.lba > kChunkSectors) AddPriorityChunk(order, hit.lba - kChunkSectors);
    ByteView sector = sector_of(hit.lba);
    if (sector.empty()) continue;
    if (hit.kind == StructKind::kNtfsBoot) {
      const std::optional<NtfsBoot> boot = DecodeNtfsBoot(sector);
      // An NTFS boot sector that cannot be decoded gives n 0, so only its own chunk and the next
      // are hinted.
      const uint64_t n = boot ? NtfsTotalSectors512(*boot) : 0;
      hint_after(hit.lba, n);
      if (hit.lba > n) {
        // This may be the backup boot sector of the volume that ends here.
        AddPriorityChunk(order, hit.lba - n);
        if (hit.lba - n >= kChunkSectors) AddPriorityChunk(order, hit.lba - n - kChunkSectors);
      }
    } else {
      const std::optional<FatBoot> boot = DecodeFatBoot(sector);
      hint_after(hit.lba, boot ? boot->total_sectors32 : 0);
    }
  }
  // Three or fewer records cannot hold a run of four.
  if (file_records <= 3) return;
  // Runs of at least four FILE records two sectors apart: the MFT they belong
  // to starts two sectors per record number before the run.
  const ScanHit* run_first = nullptr;
  uint64_t prev_lba = 0;
  uint32_t run_length = 0;
  auto close_run = [&]() {
    if (run_first == nullptr || run_length < 4) return;
    uint32_t number = 0;
    ByteView sector = sector_of(run_first->lba);
    const size_t at = static_cast<size_t>((run_first->lba - chunk_lba) * kSectorBytes);
    if (sector.empty() || !FileRecordNumber(chunk, at, number)) return;
    // For example, a run whose first record is number 100 at LBA 5000 hints the chunk holding LBA
    // 4800, where record 0 would lie.
    uint64_t back = 2ull * number;
    if (run_first->lba > back) AddPriorityChunk(order, run_first->lba - back);
  };
  for (const ScanHit& hit : hits) {
    if (hit.kind != StructKind::kNtfsFileRecord) continue;
    // ProcessChunk pushes hits in sector order, so records two sectors apart extend the run; any
    // other gap closes it.
    if (run_first != nullptr && hit.lba == prev_lba + 2) {
      ++run_length;
    } else {
      close_run();
      run_first = &hit;
      run_length = 1;
    }
    prev_lba = hit.lba;
  }
  close_run();
}

void HintsFromGptEntries(ChunkOrder& order, ByteView entries) {
  // Each 128-byte entry's first LBA at offset 32 is hinted, and entries holding 0 there are
  // skipped; 2048 bytes give 16 entries.
  for (size_t at = 0; entries.has(at, 128); at += 128) {
    uint64_t first = entries.le64_or0(at + 32);
    if (first != 0) AddPriorityChunk(order, first);
  }
}

}  // namespace trovium
