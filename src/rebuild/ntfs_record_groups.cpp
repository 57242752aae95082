#include "rebuild/ntfs_record_groups.h"

#include "fs/ntfs_geometry.h"

namespace trovium {

namespace {

// The hit lies where its record number puts it in the group that starts with `first`.
bool FitsAfter(const RecordHit& first, const RecordHit& hit) {
  const uint32_t r0 = first.summary->record;
  const uint32_t r = hit.summary->record;
  if (r <= r0) return false;
  const uint64_t offset = uint64_t{r - r0} * kNtfsRecordSectors;  // at most 2^33: no overflow
  return first.lba <= UINT64_MAX - offset && hit.lba == first.lba + offset;
}

}  // namespace

std::vector<std::vector<RecordHit>> GroupRecordHits(std::span<const RecordHit> records, size_t min_hits) {
  std::vector<std::vector<RecordHit>> groups;
  size_t pos = 0;
  while (records.size() > 1 && pos < records.size() - 1) {
    std::vector<RecordHit> group{records[pos]};
    size_t last = pos;
    uint32_t misses = 0;
    for (size_t j = pos + 1; j < records.size(); ++j) {
      if (FitsAfter(records[pos], records[j])) {
        group.push_back(records[j]);
        last = j;
        misses = 0;
      } else if (++misses > kGroupMaxMisses) {
        break;
      }
    }
    pos = last + 1;
    if (group.size() >= min_hits) groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace trovium
