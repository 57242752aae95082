// The free space of the scanned volume, for the deleted-file and recycle-bin modes.
#include <algorithm>
#include <mutex>

#include "fs/partitions.h"
#include "rebuild/post_scan_support.h"
#include "rebuild/free_clusters.h"
#include "rebuild/free_space_chunks.h"
#include "rebuild/scan_time_volumes.h"

namespace trovium {

bool OpenScannedDevice(const ScanParameter& scan, CSectorSource& source) {
  const SourceLocation& at = scan.source.location;
  return OpenImageView(at.device_path, at.view_start, source);
}

bool LoadScannedFreeSpace(const ScanParameter& scan, FreeSpaceMap& out) {
  VolumeRecord v = ScannedVolumeOf(scan);
  CSectorSource source;
  if (!OpenScannedDevice(scan, source)) return false;
  const bool read = ReadSectors(1, source, v.boot_sector.data(), v.start_lba);
  CloseSource(source);
  if (!read) return false;
  v.fs_kind = FsKindOfBootSector(ByteView(v.boot_sector.data(), v.boot_sector.size()));
  return LoadFreeSpaceMap(v, &scan.ScanState, out);
}

namespace {

// The shared map, loaded on the first call of the scan; the caller holds the lock.
bool LoadOnce(ScanParameter& scan, ScanTimeState& s) {
  const SourceLocation& at = scan.source.location;
  const SourceLocation& was = s.free_space_of;
  const bool same = at.device_path == was.device_path && at.view_start == was.view_start &&
                    at.start_lba == was.start_lba && at.sector_count == was.sector_count;
  if (!s.free_space_tried || !same) {
    s.free_space_tried = true;
    s.free_space_of = at;
    s.free_space = FreeSpaceMap{};  // nothing of another volume stays when this one cannot be read
    s.free_space_known = LoadScannedFreeSpace(scan, s.free_space);
  }
  return s.free_space_known;
}

}  // namespace

const FreeSpaceMap* ScannedFreeSpace(ScanParameter& scan) {
  ScanTimeState& s = CurrentScanTimeState();
  std::lock_guard<std::mutex> hold(s.lock);
  // Once loaded the map stays unchanged until the next scan starts.
  return LoadOnce(scan, s) ? &s.free_space : nullptr;
}

void PlanFreeSpace(ScanParameter& scan, ChunkOrder& order) {
  const SourceLocation& at = scan.source.location;
  const uint64_t device = scan.source.device_sectors;
  uint64_t count = at.sector_count;
  if (device != 0) count = at.start_lba >= device ? 0 : std::min(count, device - at.start_lba);
  std::vector<uint64_t> chunks;
  {
    ScanTimeState& s = CurrentScanTimeState();
    std::lock_guard<std::mutex> hold(s.lock);
    const bool loaded = LoadOnce(scan, s);
    chunks = FreeSpaceChunkList(s.free_space, loaded, at.start_lba, count);
  }
  SetFreeSpaceChunks(order, std::move(chunks));
}

}  // namespace trovium
