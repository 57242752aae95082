#include "fs/fat_boot.h"

#include <optional>

#include "core/byte_view.h"
#include "io/boot_sector.h"
#include "io/sizes.h"

namespace trovium {

bool ParseFatGeometry(const VolumeRecord& v, FatGeometry& geo) {
  geo = FatGeometry{};
  const std::optional<FatBoot> boot = DecodeFatBoot(ByteView(v.boot_sector.data(), v.boot_sector.size()));
  if (!boot) return false;
  const uint8_t spc = boot->sectors_per_cluster;
  // A power of two up to 128; anything else is no FAT boot sector.
  if (spc == 0 || (spc & (spc - 1)) != 0) return false;
  // The boot sector counts logical sectors; everything here counts 512-byte
  // ones, also on volumes of 4096-byte sectors. A sector size that means
  // nothing is taken as 512 bytes, as a damaged boot sector often holds.
  const uint32_t bps = IsValidBytesPerSector(boot->bytes_per_sector) ? boot->bytes_per_sector : kSectorBytes;
  const uint32_t unit = bps / kSectorBytes;
  geo.sectors_per_cluster = spc * unit;
  geo.reserved_sectors = uint32_t{boot->reserved_sectors} * unit;
  geo.fat_count = boot->fat_count;
  geo.root_entry_count = boot->root_entry_count;
  geo.fat_sectors = uint64_t{boot->fat_sectors()} * unit;
  // The 32-bit total first here; small volumes keep theirs in the 16-bit field.
  geo.total_sectors = uint64_t{boot->total_sectors32 != 0 ? boot->total_sectors32 : boot->total_sectors16} * unit;
  if (geo.total_sectors == 0 && v.sector_count != 0 && v.sector_count < kUnknownSectorCount)
    geo.total_sectors = v.sector_count;
  geo.fat32 = boot->fat32;
  // The root area fills whole logical sectors.
  geo.root_dir_sectors = (uint64_t{geo.root_entry_count} * 32 + bps - 1) / bps * unit;
  geo.root_cluster = geo.fat32 ? boot->root_cluster : 0;

  if (geo.fat_count == 0 || geo.fat_sectors == 0 || geo.total_sectors == 0) return false;
  // Every size below is 64-bit: the overhead may exceed the total on a damaged
  // sector, which must end the parse, not wrap into a huge cluster count.
  const uint64_t overhead = uint64_t{geo.reserved_sectors} + uint64_t{geo.fat_count} * geo.fat_sectors +
                            geo.root_dir_sectors;
  if (overhead >= geo.total_sectors) return false;
  geo.fat_lba = v.start_lba + geo.reserved_sectors;
  geo.root_lba = geo.fat_lba + uint64_t{geo.fat_count} * geo.fat_sectors;
  geo.data_lba = v.start_lba + overhead;
  geo.cluster_count = (geo.total_sectors - overhead) / spc;
  if (geo.cluster_count == 0) return false;
  // The FAT must hold an entry for every cluster it claims to map; a longer
  // count cannot be addressed, so the count is cut to what the table covers.
  const uint64_t entries = geo.fat_sectors * kSectorBytes / (geo.fat32 ? 4 : 2);
  if (entries < 3) return false;
  if (geo.cluster_count + 2 > entries) geo.cluster_count = entries - 2;
  if (geo.fat32 && geo.cluster_count > 0x0FFFFFF5) geo.cluster_count = 0x0FFFFFF5;
  if (!geo.fat32 && geo.cluster_count > 0xFFF5) geo.cluster_count = 0xFFF5;
  return true;
}

}  // namespace trovium
