/*
 * Turns deep-scan findings into volumes and found files while the scan runs. At scan start,
 * mounted partitions are read and hits brought by a reused scan are replayed. Boot-sector hits
 * yield volumes directly, and groups of file-record hits go to the NTFS builder once their chunks
 * are done. File-signature hits are published as carved files chunk by chunk, with a neighbour hit
 * from each side. One process-wide ScanTimeState, guarded by its lock and reset by
 * ClearScanTimeState, holds the open record groups and the lazily loaded free-space map.
 */
#include "rebuild/scan_time_volumes.h"

#include "core/report.h"
#include "core/report_codes.h"
#include "io/recovery_mode.h"
#include "io/struct_kind.h"
#include "rebuild/found_files_volume.h"
#include "rebuild/known_extents.h"
#include "rebuild/post_scan_steps.h"
#include "rebuild/post_scan_support.h"
#include "rebuild/volumes_from_hits.h"
#include "scan/chunk_map.h"

namespace trovium {
namespace {

// Once the store holds this many volumes, no more are built from file records.
constexpr uint32_t kMaxScanTimeVolumes = 50;

bool InScannedRange(const ScanParameter& scan, uint64_t lba) {
  const SourceLocation& at = scan.source.location;
  // Subtracting instead of adding avoids overflow, and the end is inclusive. With start 2048 and
  // 1000 sectors, lba 3048 is in and 3049 is out.
  return lba >= at.start_lba && lba - at.start_lba <= at.sector_count;
}

uint64_t ScannedEnd(const ScanParameter& scan) {
  const SourceLocation& at = scan.source.location;
  // The end saturates at UINT64_MAX instead of wrapping.
  return at.sector_count > UINT64_MAX - at.start_lba ? UINT64_MAX : at.start_lba + at.sector_count;
}

void AddToStore(ScanParameter& scan, PostScanContext& context, VolumeRecord v) {
  // File starts are registered in the hit store even when there is no store to add the volume to.
  RegisterFileStarts(*scan.hits, v);
  if (context.store != nullptr) context.store->AddVolume(std::move(v), true);
}

// Whether the chunk at chunk_lba can no longer add to a group: outside the
// scan range or the map, or examined already.
bool ChunkDone(const ScanParameter& scan, uint64_t chunk_lba) {
  const ChunkOrder& order = *scan.order;
  if (chunk_lba < order.ScanStart || chunk_lba > order.ScanEnd) return true;
  const uint64_t index = chunk_lba / kChunkSectors;
  if (index >= order.map.size()) return true;
  return order.map.Get(index) == kChunkExamined;
}

}  // namespace

ScanTimeState& CurrentScanTimeState() {
  // A function-local static is created once, on first call, and that initialisation is thread-safe
  // in C++11 and later.
  static ScanTimeState state;
  return state;
}

void ClearScanTimeState() {
  ScanTimeState& s = CurrentScanTimeState();
  std::lock_guard<std::mutex> hold(s.lock);
  s.groups.entries.clear();
  s.free_space_tried = false;
  s.free_space_known = false;
  s.free_space = FreeSpaceMap{};
}

bool InScannedFreeSpace(ScanParameter& scan, uint64_t lba) {
  // Outside free-space mode every lba counts. Inside it, the first caller loads the map once. A
  // failed load excludes every lba until ClearScanTimeState resets the flags.
  if (!IsFreeSpaceMode(scan.mode)) return true;
  ScanTimeState& s = CurrentScanTimeState();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.free_space_tried) {
    s.free_space_tried = true;
    s.free_space_known = LoadScannedFreeSpace(scan, s.free_space);
  }
  return s.free_space_known && IsFreeLba(s.free_space, lba);
}

void PartitionsAtScanStart(ScanParameter& scan, PostScanContext& context) {
  for (VolumeRecord& mounted : MountedVolumesOf(scan, context)) {
    if (RegisterVolumeStart(mounted.start_lba)) continue;
    if (!ReadVolumeFilesFor(mounted, scan, context, false)) continue;
    for (VolumeRecord& view : ViewsForMode(std::move(mounted), scan.mode)) AddToStore(scan, context, std::move(view));
  }
  ReportEvent(kReportRealPartInfo, "Add real part info");

  // A reused scan brought hits along: they are shown as if found just now.
  const HitStore& store = *scan.hits;
  for (uint64_t index = 0; index < store.chunk_count; ++index) {
    const HitList* list = ChunkHitList(store, index);
    if (list == nullptr || list->empty()) continue;
    const uint64_t chunk_lba = index * kChunkSectors;
    const std::vector<ScanHit> hits(list->begin(), list->end());
    bool publish = true;
    if (IsFreeSpaceMode(scan.mode)) {
      const auto& free_chunks = scan.order->FreeSpaceChunks;
      // Only chunks listed in FreeSpaceChunks are published, and binary_search requires that list
      // to be sorted. Boot-sector hits below are tried either way.
      publish = std::binary_search(free_chunks.begin(), free_chunks.end(), chunk_lba);
    }
    if (publish) PublishCarvedFiles(scan, context, hits, chunk_lba);
    for (const ScanHit& h : hits)
      if (InScannedRange(scan, h.lba)) TryVolumeFromBootSector(scan, context, h);
  }
}

void TryVolumeFromBootSector(ScanParameter& scan, PostScanContext& context, const ScanHit& boot) {
  if (boot.kind != StructKind::kNtfsBoot && boot.kind != StructKind::kFat32Boot &&
      boot.kind != StructKind::kExfatBoot)
    return;
  if (!InScannedFreeSpace(scan, boot.lba)) return;
  CSectorSource source;
  if (!OpenScannedDevice(scan, source)) return;
  std::array<uint8_t, 512> sector{};
  bool have = false;
  // A sector copy kept with the hit is used before reading the device again.
  if (const uint8_t* copy = HitSectorCopy(*scan.hits, boot)) {
    std::copy(copy, copy + sector.size(), sector.begin());
    have = true;
  } else {
    have = ReadSectors(1, source, sector.data(), boot.lba);
  }
  VolumeRecord v;
  const bool built = have && VolumeFromBootSector(source, ByteView(sector.data(), sector.size()), boot.lba, v);
  // The source is closed whether or not a volume was built.
  CloseSource(source);
  if (!built) return;
  v.device_path = scan.source.location.device_path;
  v.view_start = scan.source.location.view_start;
  // The start is registered before the range check, so a volume starting outside the scanned range
  // still has its start registered.
  if (RegisterVolumeStart(v.start_lba)) return;
  if (!InScannedRange(scan, v.start_lba)) return;
  if (!ReadVolumeFilesFor(v, scan, context, false)) return;
  AddToStore(scan, context, std::move(v));
}

void VolumesFromFileRecords(ScanParameter& scan, PostScanContext& context, std::span<const ScanHit> hits,
                            uint64_t chunk_lba, uint32_t file_records) {
  std::vector<std::vector<ScanHit>> groups;
  {
    ScanTimeState& s = CurrentScanTimeState();
    std::lock_guard<std::mutex> hold(s.lock);
    // Groups are only taken under the lock. Building reads the device, so it runs after the lock
    // is released.
    groups = TakeClosedGroups(s.groups, hits, chunk_lba, file_records,
                              [&scan](uint64_t lba) { return ChunkDone(scan, lba); });
  }
  for (std::vector<ScanHit>& group : groups) {
    // Records of an MFT a reader has listed since are known already.
    uint64_t extent_start = 0;
    uint64_t extent_sectors = 0;
    size_t left = 0;
    // Only the group copy is changed. Hits inside a known MFT become kNone there, and `left`
    // counts the file-record hits that remain.
    for (ScanHit& h : group) {
      if (h.kind != StructKind::kNtfsFileRecord) continue;
      if (IsInKnownNtfsMft(h.lba, extent_start, extent_sectors))
        h.kind = StructKind::kNone;
      else
        ++left;
    }
    if (left == 0) continue;
    const uint32_t volume_count = context.store != nullptr ? context.store->VolumeCount() : 0;
    // The more volumes exist, the larger a group must be. With 15 volumes, 500 records are skipped
    // and 2000 are built. With 25 volumes, at least 10240 are needed. At 50 volumes, none are
    // built.
    if ((volume_count > 10 && left < 1024) || (volume_count > 20 && left < 10240) ||
        volume_count >= kMaxScanTimeVolumes)
      continue;
    const PostScanBuilders& builders = PostScanBuilderTable();
    if (!builders.ntfs_while_scanning) continue;
    CSectorSource source;
    if (!OpenScannedDevice(scan, source)) continue;
    std::vector<VolumeRecord> built;
    // The builder may add only the remaining room: with 42 volumes, at most 8.
    builders.ntfs_while_scanning(built, scan.source.location.device_path, source, group, scan.hits,
                                 kMaxScanTimeVolumes - volume_count);
    CloseSource(source);
    for (VolumeRecord& v : built) AddToStore(scan, context, std::move(v));
  }
}

void PublishCarvedFiles(ScanParameter& scan, PostScanContext& context, std::span<const ScanHit> hits,
                        uint64_t chunk_lba) {
  if (hits.empty() || context.store == nullptr) return;
  const HitStore& store = *scan.hits;
  const uint64_t start = scan.source.location.start_lba;
  const uint64_t end = ScannedEnd(scan);
  const uint64_t index = chunk_lba / kChunkSectors;
  std::vector<ScanHit> list;
  list.reserve(hits.size() + 2);
  // The previous chunk's last hit is taken only when this is not the first chunk and the chunk
  // starts after the scanned start. Its size can then reach into this chunk.
  if (chunk_lba >= kChunkSectors && chunk_lba > start) {
    const std::optional<ScanHit> before = PreviousChunkLastHit(store, index);
    if (before && before->lba >= start) list.push_back(*before);
  }
  list.insert(list.end(), hits.begin(), hits.end());
  if (chunk_lba + kChunkSectors < end) {
    const std::optional<ScanHit> after = NextChunkFirstHit(store, index);
    if (after && after->lba >= start) list.push_back(*after);
  }
  for (ScanHit& h : list)
    if (IsFileHit(h) && IsKnownFileStart(store, h.lba)) h.kind = StructKind::kNone;
  EstimateCarvedSizes(list, end);
  // The last one is bounded by what the next chunk may still hold: it waits.
  list.pop_back();
  for (const ScanHit& h : list) {
    if (!IsFileHit(h)) continue;
    FileRecord r;
    r.parent = h.kind;
    r.name = CarvedFileName(h.lba, h.kind);
    r.data_lba = h.lba;
    // The payload holds the size that EstimateCarvedSizes gave it.
    r.size = h.payload;
    r.set_state(kStateFile);
    context.store->AddFoundFile(std::move(r));
  }
}

}  // namespace trovium
