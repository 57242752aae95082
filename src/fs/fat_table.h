#pragma once
// The copy of a FAT kept with a volume, reading entries from it, and the set
// of clusters already met that keeps every chain walk finite.

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "fs/fat_boot.h"
#include "io/sector_source.h"
#include "io/stop_flag.h"

namespace trovium {

// Longest FAT copy kept: 0x40000 sectors (128 MiB).
inline constexpr uint64_t kMaxFatCopySectors = 0x40000;

// Sectors of the first FAT that are copied: F, cut for very large FATs to
// what the volume's clusters need and to kMaxFatCopySectors.
uint64_t FatCopySectors(const FatGeometry& geo);

// Reads the first FAT into fat, sector-exactly; each sector of it that cannot
// be read is taken from the second copy. Sectors neither copy gives stay
// zero. `unreadable` (when given) gets the sectors that failed, in either
// copy. False only when nothing could be allocated or the walk was stopped
// (scan_state 2).
bool LoadFatCopy(CSectorSource& source, const FatGeometry& geo, std::vector<uint8_t>& fat,
                 const std::atomic<int>* scan_state, uint64_t* unreadable = nullptr);

// The entry of cluster c (FAT32 entries without their top four bits); false
// when c lies outside the copy.
bool FatEntry(const std::vector<uint8_t>& fat, bool fat32, uint64_t c, uint32_t& value);

// Clusters met so far, kept as runs so that a long contiguous chain costs one
// node. Insert is false when the cluster was already there.
class ClusterRunSet {
 public:
  bool Insert(uint64_t c);
  bool Contains(uint64_t c) const;
  void Clear() { runs_.clear(); }

 private:
  std::map<uint64_t, uint64_t> runs_;  // first cluster -> one past the last
};


}  // namespace trovium
