// Sizes of carved files whose size rule gave none: up to what follows them.

#include <algorithm>

#include "io/struct_kind.h"
#include "rebuild/post_scan_steps.h"

namespace trovium {

void EstimateCarvedSizes(std::span<ScanHit> hits, uint64_t volume_end,
                         const std::function<uint64_t(uint64_t lba, uint64_t max_sectors)>& free_run) {
  // Walked from the end, so that each hit knows the next one that bounds it.
  uint64_t next_bound = volume_end;
  for (size_t i = hits.size(); i-- > 0;) {
    ScanHit& h = hits[i];
    const bool bounds = IsFileHit(h) || (h.kind > StructKind::kFirst && h.kind != StructKind::kNone);
    if (IsFileHit(h) && h.payload == 0) {
      uint64_t sectors = next_bound > h.lba ? std::min(next_bound - h.lba, kMaxEstimateSectors) : 0;
      if (sectors != 0 && free_run) {
        const uint64_t run = free_run(h.lba, sectors);
        if (run != 0 && run < sectors) sectors = run;
      }
      h.payload = sectors * 512;
    }
    if (bounds) next_bound = h.lba;
  }
}

}  // namespace trovium
