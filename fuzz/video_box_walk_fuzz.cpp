// Any bytes as a device holding MOV/MP4 pieces: the QuickTime box walk of the
// carver, the video scan's byte walk over the bytes as one chunk (box headers,
// movie headers, markers, sample chains), and the rebuild of every movie
// header found, its cuts placed by reading the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "content/carve.h"
#include "scan/chunk_order.h"
#include "scan/hit_store.h"
#include "video/video_chunk_scan.h"
#include "video/video_rebuild.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovium;
  if (size == 0 || size > (1u << 20)) return 0;
  std::vector<uint8_t> device((size + 511) / 512 * 512, 0);
  std::memcpy(device.data(), data, size);
  const uint64_t sectors = device.size() / 512;

  CarveState walk{};
  walk.code = 67;
  determine_size(device.data(), device.size(), walk, 0);
  if (walk.status == kCarveSized && walk.size == 0) __builtin_trap();

  ResetVideoHits(CurrentVideoHits());
  HitStore store;
  ChunkOrder order;
  if (!CreateHitStore(store, sectors) || !order.map.Create(sectors)) return 0;
  SetUpChunkOrder(order, {.mode = 1, .start_lba = 0, .sector_count = sectors, .device_sectors = sectors});
  ScanStats stats{};
  stats.totalSectors = sectors;
  {
    VideoChunkScan scan;
    scan.store = &store;
    scan.order = &order;
    scan.stats = &stats;
    scan.tables = &CurrentVideoHits();
    scan.finders = {true, true, true, true};
    ScanVideoChunk(scan, ByteView(device.data(), device.size()), 0);
    const size_t half = device.size() / 2;
    FindChunkChains(scan, ByteView(device.data(), half), 0, ByteView(device.data() + half, device.size() - half));
    ReleasePendingCarves(scan.pending);
  }
  VideoVolumePlace place;
  place.device_sectors = sectors;
  place.read = [&device](uint64_t position, uint64_t length, uint8_t* out) {
    if (position > device.size() || length > device.size() - position) return false;
    std::memcpy(out, device.data() + position, length);
    return true;
  };
  VolumeRecord volume;
  rebuild_videos(volume, store, CurrentVideoHits(), place);
  // Every rebuilt file lies on the device.
  for (const FileRecord& r : volume.files)
    if ((r.flags & kFlagExtentList) && r.data_lba >= sectors) __builtin_trap();
  ReleaseHitStore(store);
  return 0;
}
