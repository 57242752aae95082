/*
 * Lists the chunk-aligned LBAs of a volume that may hold free sectors, based on the free-space
 * map. FreeSpaceChunkList walks the chunks, clips each one to the volume and asks KeepChunk.
 * KeepChunk applies the rules for each kind and, where the map is needed, turns the clipped
 * sectors into a cluster range through ClustersOf.
 */
#include "rebuild/free_space_chunks.h"

#include "io/sizes.h"

namespace trovium {
namespace {

bool IsFat(int32_t kind) { return kind == kFsFat16 || kind == kFsFat32; }

// Sectors [first, last] of the data area as clusters of the map, clipped to
// the clusters the volume has; false when none is left.
bool ClustersOf(const FreeSpaceMap& map, uint64_t first, uint64_t last, uint64_t& c0, uint64_t& c1) {
  // Example: data_lba 100, 8 sectors per cluster, sectors 90..130. first is clipped to 100, so lo
  // is 0 and hi is 3, both offset by first_cluster.
  if (map.cluster_sectors == 0 || map.cluster_count == 0 || last < map.data_lba) return false;
  if (first < map.data_lba) first = map.data_lba;
  const uint64_t lo = (first - map.data_lba) / map.cluster_sectors;
  if (lo >= map.cluster_count) return false;
  uint64_t hi = (last - map.data_lba) / map.cluster_sectors;
  if (hi >= map.cluster_count) hi = map.cluster_count - 1;
  c0 = map.first_cluster + lo;
  c1 = map.first_cluster + hi;
  return true;
}

bool KeepChunk(const FreeSpaceMap& map, bool loaded, uint64_t first, uint64_t last, uint64_t volume_last) {
  if (map.fs_kind == kFsExfat) return true;
  if (IsFat(map.fs_kind)) {
    // These FAT chunks are kept before the load test: when there is no cluster size, when they
    // start before the data area, or when they reach the volume's last sector.
    if (map.cluster_sectors == 0 || first < map.data_lba || last >= volume_last) return true;
    if (!loaded) return false;
  } else if (map.fs_kind != kFsNtfs || !loaded) {
    return false;
  }
  uint64_t c0 = 0, c1 = 0;
  return ClustersOf(map, first, last, c0, c1) && AnyFreeCluster(map, c0, c1);
}

}  // namespace

std::vector<uint64_t> FreeSpaceChunkList(const FreeSpaceMap& map, bool loaded, uint64_t start_lba,
                                         uint64_t sector_count) {
  std::vector<uint64_t> chunks;
  if (sector_count == 0) return chunks;
  if (map.fs_kind != kFsExfat && !IsFat(map.fs_kind) && map.fs_kind != kFsNtfs) return chunks;
  if (map.fs_kind == kFsNtfs && !loaded) return chunks;
  const uint64_t volume_last =
      sector_count - 1 > UINT64_MAX - start_lba ? UINT64_MAX : start_lba + (sector_count - 1);
  for (uint64_t chunk = start_lba / kChunkSectors * kChunkSectors;; chunk += kChunkSectors) {
    const uint64_t chunk_last = chunk > UINT64_MAX - (kChunkSectors - 1) ? UINT64_MAX : chunk + (kChunkSectors - 1);
    const uint64_t first = chunk < start_lba ? start_lba : chunk;
    const uint64_t last = chunk_last > volume_last ? volume_last : chunk_last;
    if (KeepChunk(map, loaded, first, last, volume_last)) chunks.push_back(chunk);
    // The last chunk listed is the one holding volume_last; chunk_last saturates too, so the loop
    // cannot wrap around.
    if (chunk_last >= volume_last) break;
  }
  return chunks;
}

}  // namespace trovium
