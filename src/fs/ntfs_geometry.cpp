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
  if (!boot || !IsValidBytesPerSector(boot->bytes_per_sector)) return false;
  const uint16_t bytes_per_sector = boot->bytes_per_sector;
  const uint32_t unit = static_cast<uint32_t>(bytes_per_sector / kSectorBytes);
  const uint8_t spc_byte = boot->sectors_per_cluster;
  uint32_t spc = 0;
  if (spc_byte >= 1 && spc_byte <= 128 && (spc_byte & (spc_byte - 1)) == 0) {
    spc = spc_byte;
  } else if (spc_byte >= 0xF4) {
    spc = 1u << (256 - spc_byte);  // large clusters store a negative power of two
  } else {
    return false;
  }
  // Only 1024-byte file records are read.
  const uint8_t per_record = boot->clusters_per_record;
  const bool record_1k = per_record == 0xF6 || (per_record < 0x80 && uint64_t{per_record} * spc * bytes_per_sector == 1024);
  if (!record_1k) return false;

  NtfsGeometry g;
  g.start_lba = volume.start_lba;
  g.cluster_sectors = spc * unit;
  g.mft_cluster = boot->mft_cluster;
  g.mirror_cluster = boot->mirror_cluster;
  const uint64_t boot_total = boot->total_sectors;
  uint64_t sectors = volume.sector_count;
  if (sectors == 0 || sectors >= kUnknownSectorCount) {
    sectors = boot_total < kMaxSectors / unit ? boot_total * unit + unit : kMaxSectors;
  }
  if (sectors == 0 || sectors > kMaxSectors || g.start_lba > kMaxSectors) return false;
  g.sector_count = sectors;
  if (g.mft_cluster >= kMaxSectors / g.cluster_sectors || g.mirror_cluster >= kMaxSectors / g.cluster_sectors)
    return false;
  geo = g;
  return true;
}

}  // namespace trovium
