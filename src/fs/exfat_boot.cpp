/*
 * Builds exFAT geometry from the stored boot sector, rejecting fields that cannot describe a
 * volume. FAT and heap positions are made absolute by adding the volume's start LBA.
 */
#include "fs/exfat_boot.h"

#include <optional>

#include "core/byte_view.h"
#include "io/boot_sector.h"
#include "io/sizes.h"

namespace trovium {

bool ParseExfatGeometry(const VolumeRecord& v, ExfatGeometry& geo) {
  // Reset first, so a false return leaves a zeroed geometry.
  geo = ExfatGeometry{};
  const std::optional<ExfatBoot> boot = DecodeExfatBoot(ByteView(v.boot_sector.data(), v.boot_sector.size()));
  if (!boot) return false;
  const uint64_t volume_length = boot->volume_length;
  const uint64_t fat_offset = boot->fat_offset;
  const uint64_t fat_length = boot->fat_length;
  const uint64_t heap_offset = boot->heap_offset;
  const uint64_t cluster_count = boot->cluster_count;
  const uint32_t root_cluster = boot->root_cluster;
  const uint8_t shift = boot->cluster_shift;
  if (shift > kMaxExfatClusterShift || fat_offset == 0 || fat_length == 0 || cluster_count == 0) return false;
  // All in 64 bits: the areas must follow each other inside the volume.
  if (fat_offset + fat_length > heap_offset || heap_offset >= volume_length) return false;
  const uint64_t spc = uint64_t{1} << shift;
  // The clusters must fit in the heap: a 1,000,000-sector volume with its heap at 2,048 and shift
  // 3 allows at most 997,952 / 8 = 124,744 clusters.
  if (cluster_count > (volume_length - heap_offset) / spc) return false;
  // The FAT must map every cluster it claims.
  if ((cluster_count + 2) * 4 > fat_length * kSectorBytes) return false;
  geo.fat_lba = v.start_lba + fat_offset;
  geo.fat_sectors = fat_length;
  geo.heap_lba = v.start_lba + heap_offset;
  geo.cluster_count = cluster_count;
  geo.root_cluster = root_cluster;
  geo.sectors_per_cluster = static_cast<uint32_t>(spc);
  // The root cluster must lie in 2 .. cluster_count + 1.
  return IsExfatCluster(geo, root_cluster);
}

}  // namespace trovium
