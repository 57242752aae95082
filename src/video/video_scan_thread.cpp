/*
 * Runs in place of the deep scan's handler thread for a video fragment scan.
 * VideoFragmentScanHandThread clears the shared video tables and prepares the statistics. It then
 * runs the MTS loop or the MOV/MP4 loop, as the switches choose. After the reader is done it
 * releases the queue, the map and the known file starts, then runs the post-scan step.
 * UseVideoFragmentScan installs that thread and a post-scan closure: it opens the device for byte
 * reads, calls the matching rebuild on CurrentVideoHits() and gives a volume with files to the
 * store. The MOV loop keeps one chunk held back so that chain finding can read on into the next
 * one.
 */
#include "video/video_scan_thread.h"

#include <algorithm>
#include <utility>

#include "core/report.h"
#include "core/soft_config.h"
#include "io/recovery_mode.h"
#include "io/sector_source.h"
#include "scan/chunk_examination.h"
#include "scan/scan_stats_prep.h"
#include "video/mts_run.h"
#include "video/video_chunk_scan.h"
#include "video/video_rebuild.h"

namespace trovium {
namespace {

// When both switches are set, the MOV/MP4 scan is the one that runs.
bool MtsMode() { return !MovFragRecovery() && MtsFragRecovery(); }

void PostMtsProgress(const ScanStats& stats, uint64_t runs) {
  ProgressReport report{};
  report.reportKind = kProgressMtsScan;
  report.mtsScan.totalSectors = stats.totalSectors;
  report.mtsScan.doneSectors = stats.doneSectors;
  // The run count is clamped to fit the 32-bit field.
  report.mtsScan.fragmentsFound = static_cast<uint32_t>(std::min<uint64_t>(runs, UINT32_MAX));
  PostProgress(report);
}

ByteView WholeChunk(const ChunkBuffer& chunk) { return ByteView(chunk.data.get(), kChunkBytes); }

// Each chunk's buffer is kept until the next one has been examined: a
// chunk's sample chains run on into the chunk after it, read in place.
void ScanMovieChunks(ScanParameter& scan, ScanStats& stats) {
  VideoChunkScan video;
  video.store = scan.hits;
  video.order = scan.order;
  video.stats = &stats;
  video.tables = &CurrentVideoHits();
  video.finders = {VideoSampleSize(), VideoSample20(), VideoSample02(), VideoSample01()};
  // The range limits apply only outside free-space mode, and only when the order has a range.
  if (!IsFreeSpaceMode(scan.order->mode) && scan.order->has_range) {
    video.range_start = scan.settings.ScanRangeStart;
    video.range_count = scan.settings.ScanRangeCount;
  }
  const ChunkBuffer* current = nullptr;
  // `current` points at a chunk only while ScanVideoChunk runs on it; the wait is capped at one
  // chunk's sectors.
  video.await_sectors = [&current](uint64_t sectors) -> uint64_t {
    return AwaitChunkFill(*current, static_cast<uint32_t>(std::min<uint64_t>(sectors, kChunkSectors)));
  };
  ChunkBuffer* held = nullptr;
  std::vector<uint32_t> held_starts;
  // When the held chunk's chain-start list is not complete, FindChunkChains is given null instead
  // of the list.
  bool held_starts_complete = false;
  // The held chunk's chains, followed on into `next` when it follows on;
  // answers the held buffer, now done with.
  auto finish_held = [&](const ChunkBuffer* next) {
    if (held == nullptr) return held;
    // The next chunk is read on into only when it starts exactly kChunkSectors after the held one;
    // otherwise an empty view ends the chains at the chunk's end.
    const bool follows = next != nullptr && next->lba == held->lba + kChunkSectors;
    FindChunkChains(video, WholeChunk(*held), held->lba, follows ? WholeChunk(*next) : ByteView(),
                    held_starts_complete ? &held_starts : nullptr);
    return std::exchange(held, nullptr);
  };
  // The handler gives back the previously held buffer, not the one just scanned, which stays held
  // until its successor arrives.
  RunHandlerLoopHolding(scan, [&](ChunkBuffer& chunk) {
    current = &chunk;
    ScanVideoChunk(video, WholeChunk(chunk), chunk.lba);
    current = nullptr;
    ChunkBuffer* done = finish_held(&chunk);
    held = &chunk;
    // The swap moves this chunk's chain starts to the held slot, together with its completeness
    // flag.
    held_starts.swap(video.chain_starts);
    held_starts_complete = video.chain_starts_complete;
    return done;
  });
  // On a stopped scan the held chunk's chains are not followed; its buffer is only returned.
  ChunkBuffer* last = scan.ScanState.load() != kScanStopped ? finish_held(nullptr) : std::exchange(held, nullptr);
  if (last != nullptr) scan.queue.ReturnBuffer(last);
  // Carves still waiting for bytes the scan never read are dropped.
  ReleasePendingCarves(video.pending);
}

// Keeps emitted runs with the chunk their run starts in, beside what that
// chunk's list holds already.
void StoreRun(HitStore& hits, const MtsRun& run, uint8_t kind) {
  ScanHit hit;
  hit.kind = kind;
  hit.sub = kCarveInvalid;
  hit.lba = run.start_lba;
  hit.payload = AddMtsRun(CurrentVideoHits(), run);
  // Hits are stored per chunk, so the list of the chunk where the run starts is copied, extended
  // with the new hit and stored again.
  const uint64_t index = run.start_lba / kChunkSectors;
  HitList list{MemAllocator<ScanHit>(kTagHitList)};
  if (const HitList* held = ChunkHitList(hits, index)) list = *held;
  list.push_back(hit);
  StoreChunkHits(hits, list.data(), list.size(), index * kChunkSectors);
}

void ScanMtsChunks(ScanParameter& scan, ScanStats& stats) {
  MtsRunFollower follower;
  HitStore& hits = *scan.hits;
  const bool ranged = !IsFreeSpaceMode(scan.order->mode) && scan.order->has_range;
  const MtsRunSink emit = [&](const MtsRun& run, uint8_t kind) { StoreRun(hits, run, kind); };
  RunHandlerLoop(scan, [&](ChunkBuffer& chunk) {
    AwaitChunkFill(chunk, kChunkSectors);
    const uint64_t index = chunk.lba / kChunkSectors;
    // Each examined chunk gets a stored list, even an empty one, before runs are appended to it.
    if (ChunkHitList(hits, index) == nullptr) StoreChunkHits(hits, nullptr, 0, chunk.lba);
    FollowMtsChunk(follower, ByteView(chunk.data.get(), kChunkBytes), chunk.lba, emit);
    MarkChunkExamined(*scan.order, chunk.lba);
    CountExaminedChunk(stats, chunk.lba, ranged ? scan.settings.ScanRangeStart : 0,
                       ranged ? scan.settings.ScanRangeCount : 0);
    PostMtsProgress(stats, follower.runs_found);
  });
  // Runs still open after the last chunk are emitted here.
  FinishMtsRuns(follower, emit);
}

// Bytes at any position, through whole sectors.
bool ReadDeviceBytes(CSectorSource& device, uint64_t position, uint64_t length, uint8_t* out) {
  // With 512-byte sectors, position 1000 and length 100 give first 1, skip 488, and sectors (488 +
  // 100 + 511) / 512 = 2.
  const uint64_t first = position / kSectorBytes;
  const uint64_t skip = position % kSectorBytes;
  const uint64_t sectors = (skip + length + kSectorBytes - 1) / kSectorBytes;
  // Zero sectors only occur with zero length, which counts as success; a count beyond 32 bits is
  // refused.
  if (sectors == 0 || sectors > UINT32_MAX) return length == 0;
  std::vector<uint8_t> buffer(sectors * kSectorBytes);
  if (!ReadSectors(static_cast<uint32_t>(sectors), device, buffer.data(), first)) return false;
  std::copy(buffer.begin() + static_cast<int64_t>(skip), buffer.begin() + static_cast<int64_t>(skip + length), out);
  return true;
}

}  // namespace

bool VideoFragmentScanWanted() { return MovFragRecovery() || MtsFragRecovery(); }

void UseVideoFragmentScan(ScanParameter& scan, FoundFileStore& store, std::string local_name) {
  scan.hooks.handler_thread = VideoFragmentScanHandThread;
  scan.hooks.offer_saved_scan = nullptr;
  scan.hooks.save_scan_data = nullptr;
  scan.hooks.exam_steps = {};
  const bool mts = MtsMode();
  // scan and store are captured by reference, while local_name and the mode are fixed when the
  // hook is installed.
  scan.hooks.post_scan_processing = [&scan, &store, local_name, mts] {
    VideoVolumePlace place;
    place.device_path = scan.source.location.device_path;
    place.view_start = scan.source.location.view_start;
    place.device_sectors = scan.source.device_sectors;
    place.local_name = local_name;
    CSectorSource device;
    const bool opened = OpenDevice(scan.source.location, device);
    // The reader refers to the local `device`, so the rebuild has to run before CloseSource.
    if (opened) place.read = [&device](uint64_t position, uint64_t length, uint8_t* out) {
      return ReadDeviceBytes(device, position, length, out);
    };
    VolumeRecord volume;
    const uint32_t files = mts ? rebuild_mts_videos(volume, *scan.hits, CurrentVideoHits(), place)
                               : rebuild_videos(volume, *scan.hits, CurrentVideoHits(), place);
    if (opened) CloseSource(device);
    if (files != 0) store.AddVolume(std::move(volume), true);
    return true;
  };
}

void VideoFragmentScanHandThread(ScanParameter& scan) {
  WorkerScope worker("VideoFragmentScanHandThread");
  // Reset before any chunk is scanned, so the payload indices start again from the first entry.
  ResetVideoHits(CurrentVideoHits());
  ScanStats stats{};
  PrepareScanStats(stats, *scan.order, *scan.hits, scan.settings.ScanRangeCount);
  PostScanStats(stats);

  if (MtsMode())
    ScanMtsChunks(scan, stats);
  else
    ScanMovieChunks(scan, stats);

  WaitForScanReader(scan);
  // Completion is recorded only for a finished scan, not for a stopped one.
  if (scan.ScanState.load() == kScanFinished) scan.ScanCompleted.store(1);
  scan.queue.Release();
  scan.order->map.Release();
  ReleaseKnownFileStarts(*scan.hits);
  RunPostScanStep(scan);
  scan.final_stats = stats;
  scan.handler_done.store(true);
}

}  // namespace trovium
