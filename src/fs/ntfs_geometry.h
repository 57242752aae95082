#pragma once
// Where an NTFS volume keeps things, taken from its boot sector copy. All
// positions are 512-byte sectors, absolute on the opened device.

#include <cstdint>

#include "store/volume_record.h"

namespace trovium {

// File records are 1024 bytes on most volumes and 4096 on volumes of
// 4096-byte sectors; kNtfsMaxRecordBytes bounds every record buffer.
inline constexpr uint32_t kNtfsRecordBytes = 1024;
inline constexpr uint32_t kNtfsRecordSectors = 2;
inline constexpr uint32_t kNtfsMaxRecordBytes = 4096;

struct NtfsGeometry {
  uint64_t start_lba = 0;
  uint64_t sector_count = 0;    // sectors the volume may span; never 0
  uint32_t cluster_sectors = 0; // 512-byte sectors per cluster
  uint64_t mft_cluster = 0;
  uint64_t mirror_cluster = 0;
  uint32_t record_bytes = kNtfsRecordBytes;  // 1024 or 4096

  uint32_t record_sectors() const { return record_bytes / 512; }
  uint64_t total_clusters() const { return sector_count / cluster_sectors; }
  uint64_t end_lba() const { return start_lba + sector_count; }  // exclusive
  uint64_t mft_lba() const { return start_lba + mft_cluster * cluster_sectors; }
  uint64_t mirror_lba() const { return start_lba + mirror_cluster * cluster_sectors; }
};

// Reads the geometry from volume.boot_sector. The cluster size counts in
// 512-byte sectors also on volumes with larger logical sectors. The volume's
// extent is its sector_count, or the boot sector's total when that is unknown;
// false when the boot sector cannot describe a volume (sizes no volume has,
// records other than 1024 or 4096 bytes) or a position would not fit in 64 bits.
bool NtfsGeometryFromVolume(const VolumeRecord& volume, NtfsGeometry& geo);

}  // namespace trovium
