#pragma once
// Boot sectors and partition tables as they lie on a device: the fields of
// each kind of boot sector, decoded once, and the tests that recognise them,
// shared by the structure detector, the partition code, the volume builders
// and device enumeration. Each takes a whole sector (at least 512 bytes) and
// fails on anything shorter.

#include <cstdint>
#include <optional>

#include "core/byte_view.h"

namespace trovium {

// The fields as written, at their offsets in the sector. Decoding only needs
// 512 bytes, not a sector that passes the tests below: volumes may carry boot
// sectors the tests turn down, and their geometry is still read.
struct NtfsBoot {
  uint16_t bytes_per_sector = 0;    // 11
  uint8_t sectors_per_cluster = 0;  // 13, raw: 0xF4 and up store a negative power of two
  uint64_t total_sectors = 0;       // 40, the backup copy lies just past them
  uint64_t mft_cluster = 0;         // 48
  uint64_t mirror_cluster = 0;      // 56
  uint8_t clusters_per_record = 0;  // 64, raw: see NtfsLayoutOf
  uint8_t clusters_per_index = 0;   // 68, raw, the same two forms
  uint64_t serial = 0;              // 72; the OS shows its low half
};

// What an NTFS boot sector's sizes mean, in 512-byte sectors. The record and
// index sizes are stored either as a negative power of two (0xF6: 2^10 bytes)
// or, when a cluster is no larger than a record, as a count of clusters
// (0x01 with 1 KiB clusters, 0x02 with 512-byte ones): formatters write the
// second form for small clusters.
struct NtfsLayout {
  uint32_t sector_units = 0;     // 512-byte units per logical sector
  uint32_t cluster_sectors = 0;  // 512-byte units per cluster
  uint32_t record_bytes = 0;     // 1024 or 4096
  uint32_t index_bytes = 0;      // a power of two from 512 to 64 KiB; 0 when unreadable
  uint32_t record_sectors() const { return record_bytes / 512; }
};
// nullopt when a size is not one a volume can have; file records other than
// 1024 and 4096 bytes are refused.
std::optional<NtfsLayout> NtfsLayoutOf(const NtfsBoot& boot);
// The boot sector's total in 512-byte sectors (it counts logical sectors),
// saturating; the total as written when the sector size means nothing.
uint64_t NtfsTotalSectors512(const NtfsBoot& boot);

// FAT16 and FAT32 share the first 36 bytes; the rest differs by width.
struct FatBoot {
  bool fat32 = false;               // no FAT16 root area (root_entry_count 0)
  uint16_t bytes_per_sector = 0;    // 11
  uint8_t sectors_per_cluster = 0;  // 13
  uint16_t reserved_sectors = 0;    // 14
  uint8_t fat_count = 0;            // 16
  uint16_t root_entry_count = 0;    // 17
  uint16_t total_sectors16 = 0;     // 19, small volumes
  uint16_t fat_sectors16 = 0;       // 22, 0 on FAT32
  uint32_t total_sectors32 = 0;     // 32
  uint32_t fat_sectors32 = 0;       // 36, FAT32
  uint32_t root_cluster = 0;        // 44, FAT32
  uint32_t fat16_serial = 0;        // 39
  uint32_t fat32_serial = 0;        // 67

  // The 16-bit fields when set, else the 32-bit ones.
  uint32_t total_sectors() const { return total_sectors16 != 0 ? total_sectors16 : total_sectors32; }
  uint32_t fat_sectors() const { return fat_sectors16 != 0 ? fat_sectors16 : fat_sectors32; }
};

// Offsets and lengths in sectors, relative to the volume start.
struct ExfatBoot {
  uint64_t volume_length = 0;  // 72
  uint32_t fat_offset = 0;     // 80
  uint32_t fat_length = 0;     // 84
  uint32_t heap_offset = 0;    // 88, cluster 2
  uint32_t cluster_count = 0;  // 92
  uint32_t root_cluster = 0;   // 96
  uint32_t serial = 0;         // 100
  uint8_t bytes_shift = 0;     // 108, log2 of the sector size
  uint8_t cluster_shift = 0;   // 109, log2 of sectors per cluster
  uint8_t fat_count = 0;       // 110
};

// nullopt when the view holds fewer than 512 bytes; nothing else is checked.
std::optional<NtfsBoot> DecodeNtfsBoot(ByteView sector);
std::optional<FatBoot> DecodeFatBoot(ByteView sector);
std::optional<ExfatBoot> DecodeExfatBoot(ByteView sector);

// 512, 1024, 2048 or 4096.
bool IsValidBytesPerSector(uint16_t bytes);

bool HasBootSignature(ByteView sector);

bool IsNtfsBootSector(ByteView sector);
bool IsFat16BootSector(ByteView sector);
bool IsFat32BootSector(ByteView sector);
bool IsExfatBootSector(ByteView sector);
bool IsPartitionTableSector(ByteView sector);

// Which file system a boot sector belongs to, tried in one order everywhere:
// NTFS, FAT16, FAT32, exFAT.
enum class BootKind : uint8_t { kNone, kNtfs, kFat16, kFat32, kExfat };
BootKind BootSectorKind(ByteView sector);

}  // namespace trovium
