/*
 * Loads the first FAT into memory and patches its unreadable sectors from the second copy. It also
 * reads single entries from that copy and keeps a set of visited clusters as merged runs.
 * FatCopySectors fixes the copy's length before LoadFatCopy allocates it. The run set lets a
 * caller stop a chain that loops.
 */
#include "fs/fat_table.h"

#include <algorithm>
#include <new>

#include "core/byte_view.h"
#include "fs/salvage_read.h"
#include "io/sizes.h"

namespace trovium {

uint64_t FatCopySectors(const FatGeometry& geo) {
  uint64_t sectors = geo.fat_sectors;
  if (sectors > kMaxFatCopySectors) {
    // Entries beyond the last cluster map nothing.
    const uint64_t needed = SectorsFor((geo.cluster_count + 2) * (geo.fat32 ? 4 : 2));
    sectors = std::min({sectors, needed, kMaxFatCopySectors});
  }
  return sectors;
}

bool LoadFatCopy(CSectorSource& source, const FatGeometry& geo, std::vector<uint8_t>& fat,
                 const std::atomic<int>* scan_state, uint64_t* unreadable) {
  if (unreadable) *unreadable = 0;
  fat.clear();
  const uint64_t sectors = FatCopySectors(geo);
  if (sectors == 0) return false;
  try {
    fat.assign(sectors * kSectorBytes, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (StopRequested(scan_state)) return false;
  std::vector<uint64_t> bad;  // sectors of the first copy, counted from its start
  uint64_t lost = ReadAreaSalvaging(source, sectors, geo.fat_lba, fat.data(), &bad);
  if (!bad.empty() && geo.fat_count >= 2) {
    // Where the first copy cannot be read the second stands in, sector for
    // sector; what neither holds readably stays zero.
    const uint64_t second = geo.fat_lba + geo.fat_sectors;
    // Bad sectors are grouped into runs read together: bad {4, 5, 6, 9} gives one three-sector
    // read at 4 and one read at 9.
    for (size_t i = 0; i < bad.size();) {
      if (StopRequested(scan_state)) return false;
      size_t j = i + 1;
      while (j < bad.size() && bad[j] == bad[j - 1] + 1) ++j;  // a run of unreadable sectors
      lost += ReadAreaSalvaging(source, j - i, second + bad[i], fat.data() + bad[i] * kSectorBytes);
      i = j;
    }
  }
  if (unreadable) *unreadable = lost;
  return true;
}

bool FatEntry(const std::vector<uint8_t>& fat, bool fat32, uint64_t c, uint32_t& value) {
  const ByteView view(fat.data(), fat.size());
  if (fat32) {
    if (c > view.size() / 4 || !view.le32(c * 4, value)) return false;
    // The top four bits of a FAT32 entry are masked off, so 0x10000005 reads as 5.
    value &= 0x0FFFFFFF;
    return true;
  }
  uint16_t v16 = 0;
  if (c > view.size() / 2 || !view.le16(c * 2, v16)) return false;
  value = v16;
  return true;
}

bool ClusterRunSet::Contains(uint64_t c) const {
  // upper_bound finds the first run starting after c; only the run before it can hold c.
  auto it = runs_.upper_bound(c);
  if (it == runs_.begin()) return false;
  --it;
  return c < it->second;
}

bool ClusterRunSet::Insert(uint64_t c) {
  auto next = runs_.upper_bound(c);
  if (next != runs_.begin()) {
    auto prev = std::prev(next);
    if (c < prev->second) return false;
    // c extends prev by one, and if that closes the gap to next the two merge: {[5,7),[8,10)} plus
    // 7 gives {[5,10)}.
    if (c == prev->second) {
      prev->second = c + 1;
      if (next != runs_.end() && next->first == c + 1) {
        prev->second = next->second;
        runs_.erase(next);
      }
      return true;
    }
  }
  if (next != runs_.end() && next->first == c + 1) {
    const uint64_t end = next->second;
    runs_.erase(next);
    // A map key cannot change, so a run growing downward is erased and added again under c.
    runs_.emplace(c, end);
    return true;
  }
  runs_.emplace(c, c + 1);
  return true;
}

}  // namespace trovium
