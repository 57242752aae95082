#pragma once
// Recognises, from one 512-byte sector and its LBA, the file-system structures
// from which lost partitions and directories are rebuilt. Runs on every sector
// of a device, so every test bails out on its first bytes.

#include <cstddef>
#include <cstdint>

#include "core/byte_view.h"
#include "io/boot_sector.h"
#include "io/struct_kind.h"

namespace trovium {


// Sets kind to StructKind::kNone, then to the structure found; true when one
// was. Sectors shorter than 512 bytes are never recognised.
bool DetectStructure(ByteView sector, uint64_t lba, uint8_t& kind);

// The directory tests, each on a whole sector (at least 512 bytes); the
// boot-sector and partition-table tests are in io/boot_sector.h.
bool IsFatRootDirSector(ByteView sector);
bool IsExfatRootDirSector(ByteView sector);
// Entries first..15 hold at least one complete exFAT file entry set.
bool IsExfatDirSectorFrom(ByteView sector, size_t first);
// The 11 name bytes of a FAT volume label (single bytes or GBK-style pairs).
bool IsFatVolumeLabelName(ByteView name11);

}  // namespace trovium
