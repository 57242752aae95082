/*
 * Builds an NtfsGeometry from a volume's saved boot sector and bounds every position by 2^48
 * sectors, so later sector arithmetic stays within 64 bits; geo is written only on success.
 */
#include "fs/ntfs_geometry.h"

#include <optional>

#include "core/byte_view.h"
#include "io/boot_sector.h"
#include "io/sizes.h"

namespace trovium {

namespace {
// Positions beyond this many sectors (2^48 sectors = 128 PiB) are not on any device.
constexpr uint64_t kMaxSectors = 1ull << 48;
}  // namespace

bool NtfsGeometryFromVolume(const VolumeRecord& volume, NtfsGeometry& geo) {
  const std::optional<NtfsBoot> boot =
      DecodeNtfsBoot(ByteView(volume.boot_sector.data(), volume.boot_sector.size()));
  if (!boot) return false;
  const std::optional<NtfsLayout> layout = NtfsLayoutOf(*boot);
  if (!layout) return false;
  const uint32_t unit = layout->sector_units;

  NtfsGeometry g;
  g.start_lba = volume.start_lba;
  g.cluster_sectors = layout->cluster_sectors;
  g.record_bytes = layout->record_bytes;
  g.mft_cluster = boot->mft_cluster;
  g.mirror_cluster = boot->mirror_cluster;
  const uint64_t boot_total = boot->total_sectors;
  uint64_t sectors = volume.sector_count;
  if (sectors == 0 || sectors >= kUnknownSectorCount) {
    // An unknown count falls back to (boot total + 1) * unit: a total of 1000 with unit 8 gives
    // 8008 sectors. Totals too large for that product are cut to kMaxSectors.
    sectors = boot_total < kMaxSectors / unit ? boot_total * unit + unit : kMaxSectors;
  }
  if (sectors == 0 || sectors > kMaxSectors || g.start_lba > kMaxSectors) return false;
  g.sector_count = sectors;
  // With start_lba also bounded, this keeps mft_lba() and mirror_lba() below 2^49 sectors.
  if (g.mft_cluster >= kMaxSectors / g.cluster_sectors || g.mirror_cluster >= kMaxSectors / g.cluster_sectors)
    return false;
  geo = g;
  return true;
}

}  // namespace trovium
