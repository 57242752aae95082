/*
 * Maps LBAs of a volume's data area to cluster numbers and tells whether those clusters are free,
 * using a FreeSpaceMap that LoadFreeSpaceMap fills. The loader first sets the geometry for each
 * file system kind and then copies the driver's FAT or cluster bitmap. For exFAT it stops after
 * the geometry, so every query treats the heap as free. ClusterOfLba is the shared conversion on
 * which the free tests, the cluster-start test and the run length are built.
 */
#include "rebuild/free_clusters.h"

#include <algorithm>

#include "fs/exfat_boot.h"
#include "fs/fat_boot.h"
#include "fs/fat_table.h"
#include "fs/ntfs_geometry.h"

namespace trovium {
namespace {

// True when the map says cluster c is free; false for an index outside the copy.
bool ClusterFree(const FreeSpaceMap& map, uint64_t c) {
  if (map.fs_kind == kFsExfat) return true;
  // The check works on the offset from first_cluster, so FAT clusters 0 and 1 and any cluster past
  // the copy count as allocated.
  if (c < map.first_cluster || c - map.first_cluster >= map.cluster_count) return false;
  uint32_t value = 0;
  switch (map.form) {
    case AllocationMapForm::kFat16Table:
      return FatEntry(map.bytes, false, c, value) && value == 0;
    case AllocationMapForm::kFat32Table:
      return FatEntry(map.bytes, true, c, value) && value == 0;
    // There is one bit per cluster, counted from first_cluster with the lowest bit first; a clear
    // bit means free.
    case AllocationMapForm::kClusterBitmap: {
      const uint64_t bit = c - map.first_cluster;
      if (bit / 8 >= map.bytes.size()) return false;
      return (map.bytes[bit / 8] >> (bit % 8) & 1u) == 0;
    }
  }
  return false;
}

}  // namespace

bool LoadFreeSpaceMap(const VolumeRecord& volume, const std::atomic<int>* stop, FreeSpaceMap& out) {
  out = FreeSpaceMap{};
  out.fs_kind = volume.fs_kind;
  if (volume.fs_kind == kFsFat16 || volume.fs_kind == kFsFat32) {
    FatGeometry geo;
    if (!ParseFatGeometry(volume, geo)) return false;
    out.data_lba = geo.data_lba;
    out.first_cluster = 2;
    out.cluster_count = geo.cluster_count;
    out.cluster_sectors = geo.sectors_per_cluster;
  } else if (volume.fs_kind == kFsNtfs) {
    NtfsGeometry geo;
    if (!NtfsGeometryFromVolume(volume, geo) || geo.cluster_sectors == 0) return false;
    out.data_lba = geo.start_lba;
    out.first_cluster = 0;
    out.cluster_count = geo.total_clusters();
    out.cluster_sectors = geo.cluster_sectors;
  } else if (volume.fs_kind == kFsExfat) {
    // Its bitmap is not asked: every cluster of the heap counts as free.
    ExfatGeometry geo;
    if (!ParseExfatGeometry(volume, geo) || geo.sectors_per_cluster == 0) return false;
    out.data_lba = geo.heap_lba;
    out.first_cluster = 2;
    out.cluster_count = geo.cluster_count;
    out.cluster_sectors = geo.sectors_per_cluster;
    return true;
  } else {
    return false;
  }
  // If this step fails, the geometry is already in out and only form and bytes stay at their
  // defaults.
  const FsDriver* driver = DriverFor(volume.fs_kind);
  AllocationMap map;
  if (driver == nullptr || driver->load_allocation_map == nullptr ||
      !driver->load_allocation_map(volume, stop, map) || map.bytes.empty())
    return false;
  out.form = map.form;
  out.bytes = std::move(map.bytes);
  return true;
}

bool ClusterOfLba(const FreeSpaceMap& map, uint64_t lba, uint64_t& cluster) {
  if (map.cluster_sectors == 0 || lba < map.data_lba) return false;
  // Example: data_lba 2048, 8 sectors per cluster, lba 2070 gives offset 2, which is FAT cluster 4
  // or NTFS cluster 2.
  const uint64_t offset = (lba - map.data_lba) / map.cluster_sectors;
  if (offset >= map.cluster_count) return false;
  cluster = map.first_cluster + offset;
  return true;
}

bool IsFreeLba(const FreeSpaceMap& map, uint64_t lba) {
  uint64_t c = 0;
  return ClusterOfLba(map, lba, c) && ClusterFree(map, c);
}

bool IsClusterStart(const FreeSpaceMap& map, uint64_t lba) {
  uint64_t c = 0;
  return ClusterOfLba(map, lba, c) && (lba - map.data_lba) % map.cluster_sectors == 0;
}

uint64_t FreeRunSectors(const FreeSpaceMap& map, uint64_t lba, uint64_t max_sectors) {
  if (map.fs_kind == kFsExfat) return 0;
  uint64_t c = 0;
  if (!ClusterOfLba(map, lba, c) || !ClusterFree(map, c)) return 0;
  // Counts from lba to the end of its own cluster, then adds whole free clusters. ClusterFree is
  // false past the last cluster, so the run also stops at the volume's end. Example: with 8
  // sectors per cluster and lba 3 sectors in, the count is 5, then 13, 21 and so on; the result
  // can pass max_sectors by less than one cluster.
  const uint64_t into = (lba - map.data_lba) % map.cluster_sectors;
  uint64_t sectors = map.cluster_sectors - into;
  while (sectors < max_sectors && ClusterFree(map, ++c)) sectors += map.cluster_sectors;
  return sectors;
}

}  // namespace trovium
