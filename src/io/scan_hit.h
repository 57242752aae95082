#pragma once
// One finding of the deep scan: what lies at a sector (a file type, a video
// fragment kind or a file-system structure), how its size step ended, and a
// payload that depends on the kind.

#include <cstdint>

#include "io/struct_kind.h"

namespace trovium {

struct ScanHit {
  uint8_t kind = StructKind::kNone;  // FileTypeCode or StructKind; kNone a cancelled hit
  uint8_t sub = 0;       // file hits: low byte of the carve status; structures: 0
  uint64_t lba = 0;      // absolute LBA of the sector
  // File hits: size in bytes (a video record for 201 and 203). Structures:
  // index + 1 of an entry in the hit store's side tables, 0 for none (the
  // sector copy of boot sectors and partition tables, the record summary of
  // 224), the owning directory's record number (225), or the "." and ".."
  // start clusters (231, low and high 32 bits).
  uint64_t payload = 0;
};

// The saved form is 18 bytes: kind, sub, lba and payload, little-endian, packed.
inline constexpr uint32_t kScanHitPackedBytes = 18;

// Kinds whose payload names a 512-byte copy of the sector in the hit store.
inline bool HitKeepsSectorCopy(uint8_t kind) {
  return kind == StructKind::kMbr || kind == StructKind::kEbr || kind == StructKind::kNtfsBoot ||
         kind == StructKind::kFat16Boot || kind == StructKind::kFat32Boot || kind == StructKind::kExfatBoot;
}

}  // namespace trovium
