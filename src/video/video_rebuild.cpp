/*
 * Turns the video scan's hits, together with the side tables their payloads index, into files of a
 * found-file volume. CollectMovieFindings walks every hit once under the tables' lock and sorts it
 * by kind into ftyp positions, sized movie headers, mdat boxes, four lists of absolute sample
 * positions and photo hits. rebuild_videos hands each header and the shared evidence to
 * RebuildMovie and RefineMovieCuts, but only when some sample list holds positions, then adds the
 * photos. rebuild_mts_videos copies the transport-stream runs out under the lock and chains them.
 * Each resets the volume first and counts only the files that InsertFoundFile accepts.
 */
#include "video/video_rebuild.h"

#include <algorithm>

#include "content/file_type_table.h"
#include "io/progress.h"
#include "rebuild/found_files_volume.h"
#include "store/extents.h"
#include "store/found_files.h"

namespace trovium {
namespace {

// Sample kinds in the order the lists are tried.
int SampleListSlot(uint8_t kind) {
  // The slot indexes evidence.sample_lists, and it is not kind order: chains go to 0, marker 02
  // (205) to 1, marker 20 (204) to 2, marker 01 (206) to 3.
  switch (kind) {
    case kHitSampleChains: return 0;
    case kHitMarker02: return 1;
    case kHitMarker20: return 2;
    case kHitMarker01: return 3;
    // A negative slot lets the caller's `slot >= 0` test fall through to the photo branch.
    default: return -1;
  }
}

VolumeRecord EmptyVolume(const char* label, const VideoVolumePlace& place) {
  // The volume spans the whole device: both its device size and its sector count are the device's
  // sectors.
  VolumeRecord v = EmptyFoundVolume(label, place.device_path, place.view_start);
  v.device_sectors = place.device_sectors;
  v.sector_count = place.device_sectors;
  return v;
}

void PostRebuildProgress(uint32_t done, uint32_t total) {
  ProgressReport report{};
  report.reportKind = kProgressVideoRebuild;
  report.videoRebuild.itemsRebuilt = done;
  report.videoRebuild.itemsTotal = total;
  PostProgress(report);
}

// The sum is later multiplied by kSectorBytes, so a movie's size is whole sectors: extents of 3
// and 5 sectors give a file of 8 sectors.
uint64_t SectorsOf(const std::vector<DataExtent>& extents) {
  uint64_t n = 0;
  for (const DataExtent& e : extents) n += e.sector_count;
  return n;
}

}  // namespace

MovieScanFindings CollectMovieFindings(const HitStore& hits, const VideoHitTables& tables, uint64_t device_sectors) {
  MovieScanFindings found;
  found.evidence.device_sectors = device_sectors;
  HitList all{MemAllocator<ScanHit>(kTagHitList)};
  CollectHits(hits, all, false, false);
  // The records are read and their pointers taken under the lock; the pointers in found.headers
  // stay valid only while the tables are not changed.
  std::lock_guard hold(tables.lock);
  for (const ScanHit& h : all) {
    if (h.kind == kHitFtyp) {
      found.evidence.ftyps.push_back({h.lba * kSectorBytes, h.payload});
    } else if (h.kind == kHitMoov) {
      // Only moov hits marked as sized carry a usable record.
      if (h.sub != kCarveSizedSub) continue;
      if (const MoovRecord* m = HitMoovRecord(tables, h)) found.headers.push_back(m);
    } else if (h.kind == kHitMdat) {
      if (const MdatRecord* m = HitMdatRecord(tables, h)) found.evidence.mdats.push_back({m->position, m->box_size});
    } else if (const int slot = SampleListSlot(h.kind); slot >= 0) {
      // Chain hits must be sized as well; marker hits are taken whatever their sub.
      if (h.kind == kHitSampleChains && h.sub != kCarveSizedSub) continue;
      const SampleTableList* list = HitSampleTables(tables, h);
      if (list == nullptr) continue;
      std::vector<uint64_t>& out = found.evidence.sample_lists[static_cast<size_t>(slot)];
      // Table offsets are relative to the hit's first byte, so adding lba × kSectorBytes gives
      // device positions: a hit at LBA 10 with offset 100 yields 10 × kSectorBytes + 100.
      for (const SampleOffsetTable& t : list->tables)
        for (uint32_t at : t) out.push_back(h.lba * kSectorBytes + at);
    } else if (h.kind < 172 && is_photo_type(h.kind) && h.sub != kCarveHiddenSub) {
      found.photos.push_back(h);
    }
  }
  // The same position can be found from more than one hit, so each list is sorted and
  // deduplicated, leaving it ascending with no repeats.
  for (std::vector<uint64_t>& list : found.evidence.sample_lists) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  found.any_samples = !found.evidence.sample_lists[0].empty() || !found.evidence.sample_lists[1].empty() ||
                      !found.evidence.sample_lists[2].empty() || !found.evidence.sample_lists[3].empty();
  return found;
}

uint32_t rebuild_videos(VolumeRecord& volume, const HitStore& hits, const VideoHitTables& tables,
                        const VideoVolumePlace& place) {
  volume = EmptyVolume(kVideoVolumeLabel, place);
  PostStatusText(kVideoRebuildTitle, kVideoRebuildText);
  MovieScanFindings found = CollectMovieFindings(hits, tables, place.device_sectors);
  uint32_t files = 0;
  const std::string extension = RebuiltVideoExtension(place.local_name);
  const uint32_t total = static_cast<uint32_t>(found.headers.size());
  // With no sample positions, no movie header is rebuilt; the photos are still added.
  if (found.any_samples) {
    for (uint32_t i = 0; i < total; ++i) {
      PostRebuildProgress(i + 1, total);
      const MoovRecord& moov = *found.headers[i];
      std::optional<std::vector<DataExtent>> extents = RebuildMovie(moov, found.evidence);
      if (!extents || extents->empty()) continue;
      // place.read may be unset when the device could not be opened.
      extents = RefineMovieCuts(moov, std::move(*extents), place.read);
      FileRecord r;
      // The file is named and placed by its first extent.
      r.name = RebuiltVideoName(extents->front().start_lba, extension);
      r.data_lba = extents->front().start_lba;
      r.size = SectorsOf(*extents) * kSectorBytes;
      r.ctime = r.mtime = moov.created;
      r.set_state(kStateFile);
      SetStoredExtents(r, *extents);
      if (InsertFoundFile(volume, std::move(r), kFileTypeMov) != 0) ++files;
    }
  }
  for (const ScanHit& h : found.photos) {
    FileRecord r;
    r.name = RebuiltVideoName(h.lba, build_file_type_table().rows[h.kind].extension);  // "0x<lba>.<ext>" too
    r.data_lba = h.lba;
    // A photo's size is the carved size held in the hit's payload.
    r.size = h.payload;
    r.set_state(kStateFile);
    if (InsertFoundFile(volume, std::move(r), h.kind) != 0) ++files;
  }
  return files;
}

uint32_t rebuild_mts_videos(VolumeRecord& volume, const HitStore& hits, const VideoHitTables& tables,
                            const VideoVolumePlace& place) {
  volume = EmptyVolume(kMtsVolumeLabel, place);
  PostStatusText(kVideoRebuildTitle, kVideoRebuildText);
  HitList all{MemAllocator<ScanHit>(kTagHitList)};
  CollectHits(hits, all, false, false);
  std::vector<MtsRun> runs;
  {
    // The runs are copied under the lock so that the chaining needs no lock.
    std::lock_guard hold(tables.lock);
    for (const ScanHit& h : all)
      if (const MtsRun* run = HitMtsRun(tables, h)) runs.push_back(*run);
  }
  uint32_t files = 0;
  for (FileRecord& r : ChainMtsRuns(std::move(runs)))
    if (InsertFoundFile(volume, std::move(r), kFileTypeMts) != 0) ++files;
  return files;
}

}  // namespace trovium
