/*
 * Turns boot-sector hits from a scan into volume records. A boot sector is accepted only when the
 * structures it points to are found on the source: MFT records carrying their own numbers, a FAT
 * sector that reads as a cluster table, or an exFAT root directory and FAT. VolumesFromBootSectors
 * gets each hit's sector from the kept copy or the source. VolumeFromBootSector then tests it as a
 * primary boot sector and, failing that, as a backup at a fixed distance past the volume start.
 * Starts already in out are skipped, so a primary and its backup give one record.
 */
#include "rebuild/boot_volume.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "fs/ntfs_attribute.h"
#include "fs/partitions.h"
#include "io/boot_sector.h"
#include "io/struct_kind.h"
#include "rebuild/volumes_from_hits.h"
#include "scan/structure_detector.h"

namespace trovium {

namespace {

// Upper bound on MFT records the test reads. It is lowered to the size record 0 gives when that
// size is known.
constexpr uint32_t kMftTestRecords = 256;
constexpr uint32_t kMftTestMinSlots = 16;  // the system files every MFT holds
// Of the 126 FAT32 entries checked (2 to 127), at least 97 must look right; of the 254 FAT16
// entries (2 to 255), at least 193. That is about three quarters in both cases.
constexpr uint32_t kFat32MinGoodEntries = 97;
constexpr uint32_t kFat16MinGoodEntries = 193;
// Sectors from the volume start to the backup boot sector, used to turn a backup hit back into the
// start.
constexpr uint64_t kFat32BackupOffset = 6;
constexpr uint64_t kExfatBackupOffset = 12;

// An end-of-chain mark is as good as a link to the next cluster: a well-kept
// FAT is full of them.
bool IsGoodFat32Entry(uint32_t value, uint32_t index) {
  // The top four bits are masked off. Entry 5 is good when it holds 0 (free), 6 (next cluster), or
  // 0x0FFFFFF8 and above (end of chain).
  const uint32_t v = value & 0x0FFFFFFF;
  return v == 0 || v >= 0x0FFFFFF8 || v == index + 1;
}
bool IsGoodFat16Entry(uint16_t value, uint32_t index) { return value == 0 || value >= 0xFFF8 || value == index + 1; }

bool FatSectorLooksRight(ByteView fat, bool fat32) {
  uint32_t good = 0;
  if (fat32) {
    // Entry 0 must hold the media entry before any entries are counted.
    if ((fat.le32_or0(0) & 0x0FFFFFFF) != 0x0FFFFFF8) return false;
    for (uint32_t i = 2; i < 128; ++i) good += IsGoodFat32Entry(fat.le32_or0(4 * i), i);
    return good >= kFat32MinGoodEntries;
  }
  if (fat.le16_or0(0) != 0xFFF8) return false;
  for (uint32_t i = 2; i < 256; ++i) good += IsGoodFat16Entry(fat.le16_or0(2 * i), i);
  return good >= kFat16MinGoodEntries;
}

void FillVolume(VolumeRecord& out, ByteView boot, uint64_t start, uint64_t count, int32_t kind) {
  out = VolumeRecord{};
  out.role = 2;
  out.fs_kind = kind;
  out.start_lba = start;
  out.sector_count = count;
  boot.bytes(0, out.boot_sector.data(), out.boot_sector.size());
}

}  // namespace

bool PassesMftTest(CSectorSource& source, ByteView boot, uint64_t start) {
  const std::optional<NtfsBoot> ntfs = DecodeNtfsBoot(boot);
  const std::optional<NtfsLayout> layout = ntfs ? NtfsLayoutOf(*ntfs) : std::nullopt;
  if (!layout) return false;
  uint64_t offset = 0;
  // The MFT LBA is start plus mft_cluster times sectors per cluster. An overflow in either step
  // rejects the sector instead of reading a wrapped position.
  if (__builtin_mul_overflow(ntfs->mft_cluster, uint64_t{layout->cluster_sectors}, &offset) ||
      offset > UINT64_MAX - start)
    return false;
  const uint32_t record_bytes = layout->record_bytes;
  // Record 0 describes the MFT: a small volume's MFT holds fewer records than
  // the test would otherwise look at, and what lies past it is other data.
  std::vector<uint8_t> record(record_bytes);
  uint32_t slots = kMftTestRecords;
  // Record 0 is read first. When its number field at offset 44 is 0 and its non-resident data
  // attribute gives the MFT size, slots becomes that size in records, capped at 256; a 64-record
  // MFT is tested on 64 records. A size below 16 keeps 256.
  if (ReadSectors(layout->record_sectors(), source, record.data(), start + offset)) {
    const ByteView r(record.data(), record.size());
    NtfsAttribute data;
    if (r.le32_or0(44) == 0 && FindNtfsAttribute(r, kNtfsData, data) && data.non_resident) {
      const uint64_t held = data.real_size() / record_bytes;
      if (held >= kMftTestMinSlots) slots = static_cast<uint32_t>(std::min<uint64_t>(held, kMftTestRecords));
    }
  }
  std::vector<uint8_t> mft(size_t{slots} * record_bytes);
  if (!ReadSectors(slots * layout->record_sectors(), source, mft.data(), start + offset)) return false;
  const ByteView m(mft.data(), mft.size());
  uint32_t matches = 0;
  // Offset 44 of each record holds its own number, so record k counts when that field reads k.
  for (uint32_t k = 0; k < slots; ++k) matches += m.le32_or0(size_t{k} * record_bytes + 44) == k;
  // With 256 slots at least 65 records must match; with 64 slots, at least 17.
  return matches > slots / 4;  // more than a quarter
}

bool PassesFatTest(CSectorSource& source, ByteView boot, uint64_t start) {
  const std::optional<FatBoot> fat = DecodeFatBoot(boot);
  if (!fat) return false;
  const bool fat32 = fat->fat32;
  // The first FAT starts after the reserved sectors. The second, tried only when there are exactly
  // two, lies fat_sectors further on.
  const uint64_t first_fat = start + fat->reserved_sectors;
  uint8_t sector[kSectorBytes];
  if (ReadSectors(1, source, sector, first_fat) && FatSectorLooksRight(ByteView(sector, sizeof sector), fat32))
    return true;
  if (fat->fat_count != 2) return false;
  const uint64_t per_fat = fat->fat_sectors();
  return ReadSectors(1, source, sector, first_fat + per_fat) &&
         FatSectorLooksRight(ByteView(sector, sizeof sector), fat32);
}

bool PassesExfatTest(CSectorSource& source, ByteView boot, uint64_t start) {
  const std::optional<ExfatBoot> exfat = DecodeExfatBoot(boot);
  if (!exfat) return false;
  const uint32_t shift = exfat->cluster_shift;
  const uint32_t root_cluster = exfat->root_cluster;
  // Clusters in the heap are numbered from 2, so cluster 2 lies at heap_offset. With shift 3 and
  // root cluster 5, the root is at start + heap_offset + 24.
  if (shift > 16 || root_cluster < 2) return false;
  uint8_t sector[kSectorBytes];
  const uint64_t root = start + exfat->heap_offset + ((root_cluster - 2ull) << shift);
  if (!ReadSectors(1, source, sector, root) || !IsExfatRootDirSector(ByteView(sector, sizeof sector))) return false;
  return ReadSectors(1, source, sector, start + exfat->fat_offset) &&
         ByteView(sector, sizeof sector).le32_or0(0) == 0xFFFFFFF8;
}

bool VolumeFromBootSector(CSectorSource& source, ByteView boot, uint64_t lba, VolumeRecord& out) {
  const std::optional<NtfsBoot> ntfs = DecodeNtfsBoot(boot);
  const std::optional<FatBoot> fat = DecodeFatBoot(boot);
  const std::optional<ExfatBoot> exfat = DecodeExfatBoot(boot);
  if (!ntfs || !fat || !exfat) return false;  // fewer than 512 bytes
  // The kinds are tried in order (NTFS, then FAT, then exFAT), and the first that passes its test
  // decides the record.
  bool made = false;
  if (IsNtfsBootSector(boot)) {
    const uint64_t total = NtfsTotalSectors512(*ntfs);
    if (PassesMftTest(source, boot, lba)) {
      FillVolume(out, boot, lba, total, kFsNtfs);
      made = true;
    } else if (total != 0 && lba >= total && PassesMftTest(source, boot, lba - total)) {
      // The backup boot sector lies just past the volume's last sector.
      FillVolume(out, boot, lba - total, total, kFsNtfs);
      made = true;
    }
  }
  if (!made && (IsFat32BootSector(boot) || IsFat16BootSector(boot))) {
    const int32_t kind = fat->fat32 ? kFsFat32 : kFsFat16;
    const uint64_t total = fat->total_sectors();  // the 16-bit field when set
    if (PassesFatTest(source, boot, lba)) {
      FillVolume(out, boot, lba, total, kind);
      made = true;
    } else if (kind == kFsFat32 && lba >= kFat32BackupOffset && PassesFatTest(source, boot, lba - kFat32BackupOffset)) {
      FillVolume(out, boot, lba - kFat32BackupOffset, total, kind);
      made = true;
    }
  }
  if (!made && IsExfatBootSector(boot)) {
    const uint64_t length = exfat->volume_length;
    if (PassesExfatTest(source, boot, lba)) {
      FillVolume(out, boot, lba, length, kFsExfat);
      made = true;
    } else if (lba >= kExfatBackupOffset && PassesExfatTest(source, boot, lba - kExfatBackupOffset)) {
      FillVolume(out, boot, lba - kExfatBackupOffset, length, kFsExfat);
      made = true;
    }
  }
  if (!made) return false;
  // Serial and label are filled only for a confirmed volume, and reading the label goes back to
  // the source.
  SetSerialFromBootSector(out);
  ReadVolumeLabel(source, out);
  return true;
}

uint32_t VolumesFromBootSectors(std::vector<VolumeRecord>& out, std::span<const ScanHit> hits,
                                const HitStore* payloads, CSectorSource& source) {
  uint32_t looked_at = 0;
  uint8_t copy[kSectorBytes];
  for (const ScanHit& hit : hits) {
    if (hit.kind != StructKind::kNtfsBoot && hit.kind != StructKind::kFat16Boot && hit.kind != StructKind::kFat32Boot &&
        hit.kind != StructKind::kExfatBoot)
      continue;
    ++looked_at;
    // A hit at a known start is skipped before any read. After decoding, the start found is
    // checked again, because it differs for a backup hit.
    if (HasVolumeStart(out, hit.lba)) continue;
    if (const uint8_t* kept = payloads ? HitSectorCopy(*payloads, hit) : nullptr) {
      std::memcpy(copy, kept, sizeof copy);
    } else if (!ReadSectors(1, source, copy, hit.lba)) {
      continue;
    }
    VolumeRecord v;
    if (!VolumeFromBootSector(source, ByteView(copy, sizeof copy), hit.lba, v) || HasVolumeStart(out, v.start_lba))
      continue;
    out.push_back(std::move(v));
  }
  // The count covers every boot hit looked at, including those skipped or rejected.
  return looked_at;
}

}  // namespace trovium
