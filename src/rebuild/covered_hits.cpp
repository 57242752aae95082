// Structure hits the file-system readers have already read, cancelled so
// that the builders of loose directories and scattered records skip them.

#include <algorithm>

#include "io/struct_kind.h"
#include "rebuild/post_scan_steps.h"

namespace trovium {
namespace {

bool Coverable(uint8_t kind) {
  return kind == StructKind::kNtfsFileRecord || kind == StructKind::kNtfsIndexBlock ||
         kind == StructKind::kFatDirEntry || kind == StructKind::kFatRootDirEntry;
}

}  // namespace

uint64_t CancelCoveredHits(std::span<ScanHit> hits, std::vector<uint64_t> positions) {
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  uint64_t cancelled = 0;
  size_t i = 0;
  size_t p = 0;
  // Each turn advances the hit, the position or both: the walk ends.
  while (i < hits.size() && p < positions.size()) {
    ScanHit& h = hits[i];
    if (!Coverable(h.kind)) {
      ++i;
    } else if (h.lba == positions[p]) {
      h.kind = StructKind::kNone;
      ++cancelled;
      ++i;
      ++p;
    } else if (h.lba > positions[p]) {
      ++p;
    } else {
      ++i;  // below the position: no position covers it
    }
  }
  return cancelled;
}

std::vector<uint64_t> NtfsCoveredPositions(const std::vector<DataExtent>& index_extents,
                                           const std::vector<DataExtent>& mft_extents) {
  std::vector<uint64_t> out;
  for (const DataExtent& e : index_extents)
    if (!e.is_hole()) out.push_back(e.start_lba);
  for (const DataExtent& e : mft_extents) {
    if (e.is_hole()) continue;
    for (uint64_t k = 0; k < e.sector_count; k += 2) out.push_back(e.start_lba + k);
  }
  return out;
}

}  // namespace trovium
