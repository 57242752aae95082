#pragma once
// Boot sectors and partition tables as they lie on a device: the tests that
// recognise them, shared by the structure detector, the partition code, the
// volume builders and device enumeration. Each takes a whole sector (at least
// 512 bytes) and fails on anything shorter.

#include <cstdint>

#include "core/byte_view.h"

namespace trovium {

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
