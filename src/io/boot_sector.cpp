/*
 * Recognizes NTFS, FAT16, FAT32 and exFAT boot sectors and MBR-style partition table sectors, and
 * decodes boot-sector fields into structs. Each Is* test requires the trailing signature and fixed
 * fields. Where it looks further, it accepts either the geometry Windows writes or layout fields
 * that hold together. The decoders read fields at fixed offsets and give nullopt when any read
 * fails or the view is shorter than 512 bytes. BootSectorKind tries NTFS, then FAT16, FAT32 and
 * exFAT, and the first match wins.
 */
#include "io/boot_sector.h"

#include "io/sizes.h"

namespace trovium {
namespace {

constexpr size_t kSector = kSectorBytes;

// For a uint8_t, this accepts exactly 1, 2, 4, … 128.
bool IsPowerOfTwoUpTo128(uint8_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Signature, short jump, sector size and cluster size: shared by NTFS and FAT16.
bool PassesCommonBootChecks(const ByteView& s) {
  if (s.size() < kSector || !HasBootSignature(s)) return false;
  // The sector is rejected only when both bytes differ from their values.
  if (s.u8_or0(0) != 0xEB && s.u8_or0(2) != 0x90) return false;
  return IsValidBytesPerSector(s.le16_or0(11)) && IsPowerOfTwoUpTo128(s.u8_or0(13));
}

// Windows writes 63 sectors per track or 255 heads; other formatters do not
// (mkntfs leaves 0/0 on an image, mkfs.fat 32/64), so their volumes are
// accepted on the stronger evidence checked by the callers instead.
bool HasWindowsGeometry(const ByteView& s) { return s.le16_or0(24) == 63 || s.le16_or0(26) == 255; }

// cluster * sectors_per_cluster < total, without overflowing.
bool ClusterInsideVolume(uint64_t cluster, uint64_t sectors_per_cluster, uint64_t total) {
  uint64_t first_sector = 0;
  // A product that overflows counts as outside the volume.
  if (__builtin_mul_overflow(cluster, sectors_per_cluster, &first_sector)) return false;
  return first_sector < total;
}

bool HasNtfsLayoutEvidence(const ByteView& s) {
  const std::optional<NtfsBoot> b = DecodeNtfsBoot(s);
  // Besides decoding, this needs the name at offset 3 and a nonzero total. Both the MFT and mirror
  // clusters must then fall inside the volume.
  if (!b || !s.matches(3, "NTFS    ", 8) || b->total_sectors == 0) return false;
  return ClusterInsideVolume(b->mft_cluster, b->sectors_per_cluster, b->total_sectors) &&
         ClusterInsideVolume(b->mirror_cluster, b->sectors_per_cluster, b->total_sectors);
}

// Reserved sectors, sectors per FAT and total sectors all present; the FAT
// count (1 or 2) is required by the callers anyway.
bool HasFatLayoutEvidence(const std::optional<FatBoot>& b, uint32_t sectors_per_fat) {
  return b && b->reserved_sectors != 0 && sectors_per_fat != 0 && b->total_sectors() != 0 &&
         (b->fat_count == 1 || b->fat_count == 2);
}

}  // namespace

std::optional<NtfsBoot> DecodeNtfsBoot(ByteView s) {
  NtfsBoot b;
  const bool ok = s.size() >= kSector && s.le16(11, b.bytes_per_sector) && s.u8(13, b.sectors_per_cluster) &&
                  s.le64(40, b.total_sectors) && s.le64(48, b.mft_cluster) && s.le64(56, b.mirror_cluster) &&
                  s.u8(64, b.clusters_per_record) && s.u8(68, b.clusters_per_index) && s.le64(72, b.serial);
  if (!ok) return std::nullopt;
  return b;
}

namespace {

// A size byte of the record or index size: 0xE1..0xFF store 2^-v bytes, 1..0x7F
// a count of clusters. 0 when the byte means nothing.
uint64_t NtfsUnitBytes(uint8_t raw, uint64_t cluster_bytes) {
  // For example, 0xF6 gives 1 << 10 = 1024 bytes, and 2 with 4096-byte clusters gives 8192.
  if (raw >= 0xE1) return uint64_t{1} << (256 - raw);
  if (raw >= 1 && raw < 0x80) return uint64_t{raw} * cluster_bytes;
  return 0;
}

bool IsPowerOfTwoBetween(uint64_t v, uint64_t low, uint64_t high) { return v >= low && v <= high && (v & (v - 1)) == 0; }

}  // namespace

std::optional<NtfsLayout> NtfsLayoutOf(const NtfsBoot& b) {
  if (!IsValidBytesPerSector(b.bytes_per_sector)) return std::nullopt;
  const uint32_t spc_byte = b.sectors_per_cluster;
  uint64_t spc = 0;
  // Sector counts of 1 to 128 per cluster are taken directly when they are powers of two.
  if (spc_byte >= 1 && spc_byte <= 128 && (spc_byte & (spc_byte - 1)) == 0) {
    spc = spc_byte;
  } else if (spc_byte >= 0xF4) {
    // The smallest byte accepted, 0xF4, gives 2^12 sectors per cluster.
    spc = uint64_t{1} << (256 - spc_byte);  // large clusters store a negative power of two
  } else {
    return std::nullopt;
  }
  const uint64_t cluster_bytes = spc * b.bytes_per_sector;  // at most 2^12 * 2^12
  const uint64_t record = NtfsUnitBytes(b.clusters_per_record, cluster_bytes);
  const uint64_t index = NtfsUnitBytes(b.clusters_per_index, cluster_bytes);
  // The record size must be 1024 or 4096 and must not be smaller than a sector. For example,
  // 4096-byte sectors with 1024-byte records are refused.
  if ((record != 1024 && record != 4096) || record < b.bytes_per_sector) return std::nullopt;
  NtfsLayout l;
  // For example, 4096-byte sectors give 8 units of 512 bytes.
  l.sector_units = b.bytes_per_sector / kSector;
  l.cluster_sectors = static_cast<uint32_t>(cluster_bytes / kSector);
  l.record_bytes = static_cast<uint32_t>(record);
  // Nothing here reads index records by this size: one that means nothing
  // does not refuse the volume.
  l.index_bytes = IsPowerOfTwoBetween(index, 512, 65536) ? static_cast<uint32_t>(index) : 0;
  return l;
}

uint64_t NtfsTotalSectors512(const NtfsBoot& b) {
  // An invalid sector size is taken as 512 bytes. A total that would overflow saturates at
  // UINT64_MAX.
  const uint64_t unit = IsValidBytesPerSector(b.bytes_per_sector) ? b.bytes_per_sector / kSector : 1;
  uint64_t total = 0;
  return __builtin_mul_overflow(b.total_sectors, unit, &total) ? UINT64_MAX : total;
}

std::optional<FatBoot> DecodeFatBoot(ByteView s) {
  FatBoot b;
  const bool ok = s.size() >= kSector && s.le16(11, b.bytes_per_sector) && s.u8(13, b.sectors_per_cluster) &&
                  s.le16(14, b.reserved_sectors) && s.u8(16, b.fat_count) && s.le16(17, b.root_entry_count) &&
                  s.le16(19, b.total_sectors16) && s.le16(22, b.fat_sectors16) && s.le32(32, b.total_sectors32) &&
                  s.le32(36, b.fat_sectors32) && s.le32(44, b.root_cluster) && s.le32(39, b.fat16_serial) &&
                  s.le32(67, b.fat32_serial);
  if (!ok) return std::nullopt;
  // The volume is treated as FAT32 exactly when the root entry count is 0.
  b.fat32 = b.root_entry_count == 0;
  return b;
}

std::optional<ExfatBoot> DecodeExfatBoot(ByteView s) {
  ExfatBoot b;
  const bool ok = s.size() >= kSector && s.le64(72, b.volume_length) && s.le32(80, b.fat_offset) &&
                  s.le32(84, b.fat_length) && s.le32(88, b.heap_offset) && s.le32(92, b.cluster_count) &&
                  s.le32(96, b.root_cluster) && s.le32(100, b.serial) && s.u8(108, b.bytes_shift) &&
                  s.u8(109, b.cluster_shift) && s.u8(110, b.fat_count);
  if (!ok) return std::nullopt;
  return b;
}

bool IsValidBytesPerSector(uint16_t v) { return v == kSector || v == 1024 || v == 2048 || v == 4096; }

bool IsNtfsBootSector(ByteView s) {
  if (!PassesCommonBootChecks(s)) return false;
  const std::optional<NtfsBoot> b = DecodeNtfsBoot(s);
  // Besides the common checks, this needs byte 21 equal to 0xF8 and a decodable, consistent
  // layout.
  if (s.u8_or0(21) != 0xF8 || !b || !NtfsLayoutOf(*b)) return false;
  return HasWindowsGeometry(s) || HasNtfsLayoutEvidence(s);
}

bool IsFat16BootSector(ByteView s) {
  if (!PassesCommonBootChecks(s)) return false;
  if (!s.matches(54, "FAT1", 4) || s.u8_or0(58) != '6') return false;
  uint8_t fats = s.u8_or0(16);
  if ((fats != 1 && fats != 2) || s.u8_or0(21) != 0xF8) return false;
  const std::optional<FatBoot> b = DecodeFatBoot(s);
  // FAT16 uses the 16-bit FAT size field for its evidence.
  return HasWindowsGeometry(s) || HasFatLayoutEvidence(b, b ? b->fat_sectors16 : 0);
}

bool IsFat32BootSector(ByteView s) {
  if (s.size() < kSector || !HasBootSignature(s)) return false;
  if (!s.matches(82, "FAT3", 4) || s.u8_or0(86) != '2') return false;
  // Unlike the FAT16 and NTFS checks, either value at byte 0 passes on its own here.
  if (s.u8_or0(0) != 0xEB && s.u8_or0(0) != 0xE9) return false;
  if (!IsValidBytesPerSector(s.le16_or0(11)) || !IsPowerOfTwoUpTo128(s.u8_or0(13))) return false;
  uint8_t fats = s.u8_or0(16);
  if ((fats != 1 && fats != 2) || s.u8_or0(21) != 0xF8) return false;
  const std::optional<FatBoot> b = DecodeFatBoot(s);
  // FAT32 uses the 32-bit FAT size field for its evidence.
  return HasWindowsGeometry(s) || HasFatLayoutEvidence(b, b ? b->fat_sectors32 : 0);
}

bool IsExfatBootSector(ByteView s) {
  if (s.size() < kSector || !HasBootSignature(s)) return false;
  if (s.u8_or0(0) != 0xEB && s.u8_or0(2) != 0x90) return false;
  // exFAT needs no geometry or layout evidence. Only offset 108 equal to 9 and offset 109 at most
  // 16 pass; DecodeExfatBoot reads these as bytes_shift and cluster_shift.
  return s.matches(3, "EXFAT", 5) && s.u8_or0(108) == 9 && s.u8_or0(109) <= 16;
}

bool IsPartitionTableSector(ByteView s) {
  if (s.size() < kSector || !HasBootSignature(s)) return false;
  // This covers the four 16-byte entries at 446, 462, 478 and 494.
  for (size_t e = 446; e < 510; e += 16) {
    uint8_t boot = s.u8_or0(e);
    uint8_t type = s.u8_or0(e + 4);
    // One entry with an allowed boot byte, a type of 1 to 0x1C, a nonzero start and at least
    // 0x4000 sectors is enough.
    if ((boot == 0 || boot == 0x80) && type >= 1 && type <= 0x1C && s.le32_or0(e + 8) != 0 &&
        s.le32_or0(e + 12) >= 0x4000) {
      return true;
    }
  }
  return false;
}

BootKind BootSectorKind(ByteView s) {
  if (IsNtfsBootSector(s)) return BootKind::kNtfs;
  if (IsFat16BootSector(s)) return BootKind::kFat16;
  if (IsFat32BootSector(s)) return BootKind::kFat32;
  if (IsExfatBootSector(s)) return BootKind::kExfat;
  return BootKind::kNone;
}

bool HasBootSignature(ByteView s) { return s.matches(510, "\x55\xAA", 2); }

}  // namespace trovium
