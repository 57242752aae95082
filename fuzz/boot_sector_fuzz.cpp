// Any bytes as a boot sector: decoded by every decoder and judged by every
// recogniser; an NTFS layout that is accepted must describe sizes a volume
// can have, and a sector judged NTFS must have such a layout.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "io/boot_sector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovium;
  const ByteView sector(data, size);
  const std::optional<NtfsBoot> ntfs = DecodeNtfsBoot(sector);
  if (ntfs.has_value() != (size >= 512)) __builtin_trap();
  DecodeFatBoot(sector);
  DecodeExfatBoot(sector);
  if (ntfs) {
    const std::optional<NtfsLayout> layout = NtfsLayoutOf(*ntfs);
    if (layout) {
      if (layout->record_bytes != 1024 && layout->record_bytes != 4096) __builtin_trap();
      if (layout->cluster_sectors == 0 || layout->sector_units == 0) __builtin_trap();
      if (layout->record_bytes < layout->sector_units * 512u) __builtin_trap();
      if (layout->index_bytes != 0 && (layout->index_bytes & (layout->index_bytes - 1)) != 0) __builtin_trap();
    }
    if (NtfsTotalSectors512(*ntfs) < ntfs->total_sectors) __builtin_trap();
    if (IsNtfsBootSector(sector) && !layout) __builtin_trap();
  }
  const BootKind kind = BootSectorKind(sector);
  if (kind == BootKind::kNtfs && !IsNtfsBootSector(sector)) __builtin_trap();
  IsPartitionTableSector(sector);
  return 0;
}
