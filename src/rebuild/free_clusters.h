#pragma once
// The free space of the scanned volume in the deleted-file and recycle-bin
// modes: which clusters its FAT or bitmap marks free, where its data area
// starts and how large a cluster is. Hits outside the data area are never
// in free space, and every FAT and bitmap index is checked against the copy.

#include <atomic>
#include <cstdint>
#include <vector>

#include "fs/fs_driver.h"
#include "store/volume_record.h"

namespace trovium {

struct FreeSpaceMap {
  int32_t fs_kind = kFsUnknown;
  AllocationMapForm form = AllocationMapForm::kClusterBitmap;
  std::vector<uint8_t> bytes;    // the FAT copy or the bitmap; empty: nothing known (exFAT)
  uint64_t data_lba = 0;         // absolute LBA of first_cluster
  uint64_t first_cluster = 0;    // 2 for FAT and exFAT, 0 for NTFS
  uint64_t cluster_count = 0;    // clusters first_cluster .. first_cluster + cluster_count - 1
  uint64_t cluster_sectors = 0;  // never 0 once loaded
};

// Geometry and allocation data of a FAT16, FAT32, NTFS or exFAT volume
// (exFAT: geometry only, its clusters all count as free). False for other
// kinds or when the volume's structures cannot be read.
bool LoadFreeSpaceMap(const VolumeRecord& volume, const std::atomic<int>* stop, FreeSpaceMap& out);

// The cluster holding lba; false before the data area or beyond its last cluster.
bool ClusterOfLba(const FreeSpaceMap& map, uint64_t lba, uint64_t& cluster);

// True when the cluster holding lba is free (exFAT: any cluster of the heap).
bool IsFreeLba(const FreeSpaceMap& map, uint64_t lba);

// True when lba starts a cluster of the data area.
bool IsClusterStart(const FreeSpaceMap& map, uint64_t lba);

// Sectors from lba to the end of the run of free clusters holding it, looked
// at no further than max_sectors; 0 when its cluster is not free. exFAT: 0
// (nothing known).
uint64_t FreeRunSectors(const FreeSpaceMap& map, uint64_t lba, uint64_t max_sectors);

}  // namespace trovium
