#pragma once
// Volumes from a device's partition table (MBR, extended boot records, GPT)
// and the boot sector of each partition, or the backup copy each file system
// keeps. Every volume made here carries start_lba, sector_count, fs_kind,
// boot_sector, role, active, serial and label; its files are read later by the
// driver of its kind. The builders that work from scan hits are in rebuild/.
//
// All positions are 64-bit LBAs, absolute on the source; a corrupted table
// yields what can be read and never makes a walk loop.

#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_view.h"
#include "io/sector_source.h"
#include "store/volume_record.h"

namespace trovium {

inline constexpr char kDefaultVolumeLabel[] = "本地磁盘";

// One partition as a table describes it, converted to absolute LBAs.
struct TablePartition {
  uint64_t start_lba = 0;
  uint64_t sector_count = 0;
  uint8_t type = 0;     // MBR partition type; 0 for GPT entries
  bool active = false;  // boot indicator 0x80
};

// The FsKind of BootSectorKind (NTFS, FAT16, FAT32, exFAT in that order);
// kFsUnknown when none passes.
int32_t FsKindOfBootSector(ByteView boot);

// True when a volume of the list starts at lba.
bool HasVolumeStart(const std::vector<VolumeRecord>& volumes, uint64_t lba);





// `serial` from the boot-sector copy by fs_kind; 0 for other kinds.
void SetSerialFromBootSector(VolumeRecord& v);

// The label by fs_kind, through the volume's driver; an empty label becomes
// "本地磁盘".
void ReadVolumeLabel(CSectorSource& source, VolumeRecord& v);

// The partitions the table at LBA 0 describes: GPT when the MBR is protective,
// else the MBR entries and the chain of extended boot records. False when
// LBA 0 cannot be read or holds no partition table. The table is read as
// counting logical sectors of `units` 512-byte sectors (see ReadMbrPartitions).
bool ReadPartitionTable(CSectorSource& source, std::vector<TablePartition>& out, uint32_t units = 1);

// The volume in a partition: the boot sector at its start (or a backup copy
// inside it) decides fs_kind whenever the partition type names no kind or
// another one. False when no boot sector is recognised.
bool VolumeFromTablePartition(CSectorSource& source, const TablePartition& p, VolumeRecord& out);

}  // namespace trovium
