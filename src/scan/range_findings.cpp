/*
 * Builds the findings of one sector range from a finished scan. It collects that range's hits from
 * the hit store and copies the scan's sector totals. It then recounts the hit counters over those
 * hits alone, so the counts match the range rather than the whole scan.
 */
#include "scan/range_findings.h"

#include "core/memory_tags.h"

namespace trovium {

RangeFindings FindingsInRange(const HitStore& store, const ScanStats& scanned, uint64_t start_lba,
                              uint64_t sector_count) {
  RangeFindings out{HitList{MemAllocator<ScanHit>(kTagHitList)}, ScanStats{}};
  CollectHits(store, out.hits, false, true, start_lba, sector_count);
  out.stats.totalSectors = scanned.totalSectors;
  out.stats.doneSectors = scanned.doneSectors;
  // Counted as the examination counts them, hit by hit.
  for (const ScanHit& hit : out.hits) CountScanHit(out.stats, hit.kind);
  return out;
}

}  // namespace trovium
