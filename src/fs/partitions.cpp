#include "fs/partitions.h"

#include <algorithm>
#include <cstring>

#include "fs/gpt.h"
#include "fs/mbr.h"
#include "io/boot_sector.h"

namespace trovium {

namespace {

// Where a copy of the boot sector may survive inside a partition whose first
// sector is damaged: FAT32 at +6, the exFAT backup region at +12, NTFS in the
// partition's last sector.
bool ReadBootOrBackup(CSectorSource& source, const TablePartition& p, uint8_t (&boot)[kSectorBytes],
                      int32_t& recognised) {
  if (ReadSectors(1, source, boot, p.start_lba)) {
    recognised = FsKindOfBootSector(ByteView(boot, sizeof boot));
    if (recognised != kFsUnknown) return true;
  }
  const uint64_t backups[] = {6, 12, p.sector_count > 0 ? p.sector_count - 1 : 0};
  const int32_t kinds[] = {kFsFat32, kFsExfat, kFsNtfs};
  for (size_t i = 0; i < 3; ++i) {
    if (backups[i] == 0 || backups[i] >= p.sector_count) continue;
    if (!ReadSectors(1, source, boot, p.start_lba + backups[i])) continue;
    if (FsKindOfBootSector(ByteView(boot, sizeof boot)) == kinds[i]) {
      recognised = kinds[i];
      return true;
    }
  }
  return false;
}

}  // namespace

int32_t FsKindOfBootSector(ByteView boot) {
  switch (BootSectorKind(boot)) {
    case BootKind::kNtfs: return kFsNtfs;
    case BootKind::kFat16: return kFsFat16;
    case BootKind::kFat32: return kFsFat32;
    case BootKind::kExfat: return kFsExfat;
    case BootKind::kNone: break;
  }
  return kFsUnknown;
}

bool HasVolumeStart(const std::vector<VolumeRecord>& volumes, uint64_t lba) {
  return std::any_of(volumes.begin(), volumes.end(), [lba](const VolumeRecord& v) { return v.start_lba == lba; });
}

bool VolumeFromTablePartition(CSectorSource& source, const TablePartition& p, VolumeRecord& out) {
  uint8_t boot[kSectorBytes];
  int32_t recognised = kFsUnknown;
  if (!ReadBootOrBackup(source, p, boot, recognised)) return false;
  const ByteView b(boot, sizeof boot);
  // The type is only a hint: partitioning tools write all sorts of types
  // over our file systems, and the boot sector is what the readers follow.
  int32_t kind = FsKindFromPartitionType(p.type, b);
  if (kind == kFsUnknown || kind != recognised) kind = recognised;
  out = VolumeRecord{};
  out.active = p.active ? 1 : 0;
  out.role = 2;
  out.fs_kind = kind;
  out.start_lba = p.start_lba;
  out.sector_count = p.sector_count;
  std::memcpy(out.boot_sector.data(), boot, sizeof boot);
  SetSerialFromBootSector(out);
  ReadVolumeLabel(source, out);
  return true;
}


bool ReadPartitionTable(CSectorSource& source, std::vector<TablePartition>& out, uint32_t units) {
  uint8_t mbr[kSectorBytes];
  if (!ReadSectors(1, source, mbr, 0)) return false;
  const ByteView m(mbr, sizeof mbr);
  std::array<MbrEntry, 4> entries;
  if (!ReadMbrEntries(m, entries)) return false;
  if (IsProtectiveMbr(m) && ReadGptPartitions(source, out, units)) return true;
  ReadMbrPartitions(source, m, out, units);
  return !out.empty();
}

}  // namespace trovium
