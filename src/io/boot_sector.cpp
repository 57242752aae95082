#include "io/boot_sector.h"

#include "io/sizes.h"

namespace trovium {
namespace {

constexpr size_t kSector = kSectorBytes;

bool IsPowerOfTwoUpTo128(uint8_t v) { return v != 0 && (v & (v - 1)) == 0; }

bool IsValidBytesPerSector(uint16_t v) { return v == 512 || v == 1024 || v == 2048 || v == 4096; }

// Signature, short jump, sector size and cluster size: shared by NTFS and FAT16.
bool PassesCommonBootChecks(const ByteView& s) {
  if (s.size() < kSector || !HasBootSignature(s)) return false;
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
  if (__builtin_mul_overflow(cluster, sectors_per_cluster, &first_sector)) return false;
  return first_sector < total;
}

bool HasNtfsLayoutEvidence(const ByteView& s) {
  if (!s.matches(3, "NTFS    ", 8)) return false;
  uint64_t total = s.le64_or0(40);
  if (total == 0) return false;
  uint64_t spc = s.u8_or0(13);
  return ClusterInsideVolume(s.le64_or0(48), spc, total) && ClusterInsideVolume(s.le64_or0(56), spc, total);
}

// Reserved sectors, sectors per FAT and total sectors all present; the FAT
// count (1 or 2) is required by the callers anyway.
bool HasFatLayoutEvidence(const ByteView& s, uint32_t sectors_per_fat) {
  uint32_t total = s.le16_or0(19);
  if (total == 0) total = s.le32_or0(32);
  uint8_t fats = s.u8_or0(16);
  return s.le16_or0(14) != 0 && sectors_per_fat != 0 && total != 0 && (fats == 1 || fats == 2);
}

}  // namespace

bool IsNtfsBootSector(ByteView s) {
  if (!PassesCommonBootChecks(s)) return false;
  if (s.u8_or0(21) != 0xF8 || s.u8_or0(64) != 0xF6) return false;
  return HasWindowsGeometry(s) || HasNtfsLayoutEvidence(s);
}

bool IsFat16BootSector(ByteView s) {
  if (!PassesCommonBootChecks(s)) return false;
  if (!s.matches(54, "FAT1", 4) || s.u8_or0(58) != '6') return false;
  uint8_t fats = s.u8_or0(16);
  if ((fats != 1 && fats != 2) || s.u8_or0(21) != 0xF8) return false;
  return HasWindowsGeometry(s) || HasFatLayoutEvidence(s, s.le16_or0(22));
}

bool IsFat32BootSector(ByteView s) {
  if (s.size() < kSector || !HasBootSignature(s)) return false;
  if (!s.matches(82, "FAT3", 4) || s.u8_or0(86) != '2') return false;
  if (s.u8_or0(0) != 0xEB && s.u8_or0(0) != 0xE9) return false;
  if (!IsValidBytesPerSector(s.le16_or0(11)) || !IsPowerOfTwoUpTo128(s.u8_or0(13))) return false;
  uint8_t fats = s.u8_or0(16);
  if ((fats != 1 && fats != 2) || s.u8_or0(21) != 0xF8) return false;
  return HasWindowsGeometry(s) || HasFatLayoutEvidence(s, s.le32_or0(36));
}

bool IsExfatBootSector(ByteView s) {
  if (s.size() < kSector || !HasBootSignature(s)) return false;
  if (s.u8_or0(0) != 0xEB && s.u8_or0(2) != 0x90) return false;
  return s.matches(3, "EXFAT", 5) && s.u8_or0(108) == 9 && s.u8_or0(109) <= 16;
}

bool IsPartitionTableSector(ByteView s) {
  if (s.size() < kSector || !HasBootSignature(s)) return false;
  for (size_t e = 446; e < 510; e += 16) {
    uint8_t boot = s.u8_or0(e);
    uint8_t type = s.u8_or0(e + 4);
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

bool HasBootSignature(ByteView s) { return s.u8_or0(510) == 0x55 && s.u8_or0(511) == 0xAA; }

}  // namespace trovium
