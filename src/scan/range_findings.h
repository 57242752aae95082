#pragma once
// What a finished deep scan found inside the sectors it was asked to scan.
// The scan examines whole chunks, so the chunks at the ends of a range that
// does not begin and end on a chunk boundary give hits outside it too; they
// stay in the hit store (the readers and the rebuild use them) but are not
// findings of the range.

#include <cstdint>

#include "io/progress.h"
#include "scan/hit_store.h"

namespace trovium {

struct RangeFindings {
  HitList hits;     // hits whose first sector lies in the range, chunks ascending
  ScanStats stats;  // the scan's statistics, its hit counters counted over `hits` alone
};

// The findings in [start_lba, start_lba + sector_count) of a scan whose
// statistics are `scanned`; the sector counts are taken over as they are.
RangeFindings FindingsInRange(const HitStore& store, const ScanStats& scanned, uint64_t start_lba,
                              uint64_t sector_count);

}  // namespace trovium
