// The scan-data file in use: the reuse check and load at scan start, the
// save at its end.

#include "rebuild/scan_data_hooks.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/report.h"
#include "core/user_prompt.h"
#include "platform/fs_info.h"
#include "platform/paths.h"
#include "platform/replacing_file.h"
#include "scan/chunk_map.h"
#include "scan/job_state.h"

namespace trovium {
namespace {

// Larger files are not taken for scan data (a map of 2^31 chunks and tens of
// millions of hits stay well below).
constexpr uint64_t kMaxScanDataFile = 16ull << 30;
// Magic, name length, the longest name, map length.
constexpr size_t kHeaderBytes = 4 + 4 + kMaxScanDataNameBytes + 4;

// Both counts are clamped to the 32-bit report fields, so a total of 5,000,000,000 records is
// posted as 4,294,967,295.
void PostRecords(ProgressKind kind, uint64_t done, uint64_t total) {
  ProgressReport report{};
  report.reportKind = kind;
  report.records.recordsDone = static_cast<uint32_t>(std::min<uint64_t>(done, UINT32_MAX));
  report.records.recordsTotal = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
  PostProgress(report);
}

}  // namespace

// An empty answer makes the reuse check and the load answer false, and makes the save of a scan
// with a non-empty map fail.
std::string DefaultScanDataPath() {
  const std::string folder = platform::StateFolder();
  return folder.empty() ? std::string() : folder + "/" + kScanDataFileName;
}

// Only the first kHeaderBytes are read, so a large file is not loaded just to ask about it.
// file_bytes is the full size, which HeaderFitsDevice needs to see that the map and the fields
// after it fit. The name must match byte for byte.
bool HasSavedScanFor(const std::string& path, const std::string& disk_name, uint64_t device_sectors) {
  std::vector<uint8_t> head;
  uint64_t file_bytes = 0;
  if (path.empty() || !platform::ReadFileHead(path, kHeaderBytes, head, file_bytes)) return false;
  const std::optional<ScanDataHeader> header = ReadScanDataHeader(ByteView(head.data(), head.size()));
  return header && header->disk_name == disk_name &&
         HeaderFitsDevice(*header, file_bytes, ChunkCountFor(device_sectors));
}

// The map size is checked before the hit store is reset, so a wrong size leaves both untouched.
// Once CreateHitStore has run, every failure recreates the store empty, so no partial hits remain.
// The map and cursors change only after all hits are stored. `saved` is not const because
// summaries are moved out of it.
bool ApplySavedScan(SavedScan& saved, uint64_t device_sectors, ChunkOrder& order, HitStore& hits) {
  if (saved.map.size() != ChunkCountFor(device_sectors)) return false;
  if (!CreateHitStore(hits, device_sectors)) return false;
  // Records of one chunk may come in any order of chunks; within a chunk
  // their order is the order found.
  std::stable_sort(saved.hits.begin(), saved.hits.end(),
                   [](const ScanHit& a, const ScanHit& b) { return a.lba / kChunkSectors < b.lba / kChunkSectors; });
  // The inner loop advances i over one chunk's run of hits, so the outer loop starts each pass at
  // a new chunk. After the stable sort, hits in chunks 5, 2, 5 come as 2, 5, 5, and the two
  // chunk-5 hits keep their order.
  std::vector<ScanHit> group;
  for (size_t i = 0; i < saved.hits.size();) {
    const uint64_t chunk = saved.hits[i].lba / kChunkSectors;
    group.clear();
    for (; i < saved.hits.size() && saved.hits[i].lba / kChunkSectors == chunk; ++i) {
      ScanHit hit = saved.hits[i];
      // A saved payload is an index + 1 into `saved`. An in-range one is replaced by whatever
      // AddSectorCopy or AddRecordSummary returns for the live store.
      if (HitKeepsSectorCopy(hit.kind) && hit.payload != 0 && hit.payload <= saved.sectors.size()) {
        hit.payload = AddSectorCopy(hits, saved.sectors[hit.payload - 1].data());
      } else if (hit.kind == StructKind::kNtfsFileRecord && hit.payload != 0 && hit.payload <= saved.summaries.size()) {
        hit.payload = AddRecordSummary(hits, std::move(saved.summaries[hit.payload - 1]));
      }
      group.push_back(hit);
    }
    // The group is stored under the first sector of its chunk.
    if (!StoreChunkHits(hits, group.data(), group.size(), chunk * kChunkSectors)) {
      CreateHitStore(hits, device_sectors);
      return false;
    }
  }
  if (!order.map.Load(saved.map.data(), saved.map.size())) {
    CreateHitStore(hits, device_sectors);
    return false;
  }
  // The cursors are written last and under the order's lock, the same lock TakeSavedScan reads
  // them under.
  std::lock_guard<std::mutex> hold(order.ChunkOrderLock);
  order.ScanCursor = saved.ScanCursor;
  order.ScanStart = saved.ScanStart;
  order.ScanEnd = saved.ScanEnd;
  return true;
}

// A stop makes the progress callback answer false, which ends decoding with a non-kOk answer. The
// stop is checked once more after decoding, because it may come after the last callback. The file
// bytes are released before the apply, so they and the filled hit store are not held at the same
// time.
bool LoadScanData(const std::string& path, uint64_t device_sectors, ChunkOrder& order, HitStore& hits,
                  const std::atomic<int>* scan_state) {
  std::vector<uint8_t> bytes;
  if (path.empty() || !platform::ReadWholeFile(path, kMaxScanDataFile, bytes)) return false;
  SavedScan saved;
  const ScanDataRead read = DecodeScanData(
      ByteView(bytes.data(), bytes.size()), ChunkCountFor(device_sectors), device_sectors, saved,
      [scan_state](uint64_t done, uint64_t total) {
        if (scan_state != nullptr && scan_state->load() == kScanStopped) return false;
        PostRecords(kProgressScanDataLoad, done, total);
        return true;
      });
  if (read != ScanDataRead::kOk) return false;
  bytes = {};
  if (scan_state != nullptr && scan_state->load() == kScanStopped) return false;
  return ApplySavedScan(saved, device_sectors, order, hits);
}

// Payloads are renumbered into the vectors of the copy. Hits with a sector copy, then a summary,
// then another sector copy get payloads 1, 1 and 2. A sector kind or file-record hit whose entry
// is missing gets 0, meaning none.
SavedScan TakeSavedScan(const std::string& disk_name, ChunkOrder& order, const HitStore& hits) {
  SavedScan saved;
  saved.disk_name = disk_name;
  // The map before the hits: the handler stores a chunk's hits before it marks
  // the chunk examined, so every chunk examined here has its hits below.
  saved.map.resize(order.map.size());
  for (uint64_t i = 0; i < saved.map.size(); ++i) {
    // Any map value other than examined is kept as not scanned, so a chunk that was read but not
    // examined is read again after a reuse.
    saved.map[i] = order.map.Get(i) == kChunkExamined ? kChunkExamined : kChunkNotScanned;
  }
  {
    std::lock_guard<std::mutex> hold(order.ChunkOrderLock);
    saved.ScanCursor = order.ScanCursor;
    saved.ScanStart = order.ScanStart;
    saved.ScanEnd = order.ScanEnd;
  }
  std::lock_guard hold(hits.lock);
  HitList all{MemAllocator<ScanHit>(kTagCollectedHits)};
  if (hits.ChunkHits != nullptr) CollectHits(hits, all, false, false);
  saved.hits.reserve(all.size());
  for (ScanHit hit : all) {
    if (const uint8_t* sector = HitSectorCopy(hits, hit)) {
      SectorCopy copy{};
      std::copy(sector, sector + kSectorBytes, copy.begin());
      saved.sectors.push_back(copy);
      hit.payload = saved.sectors.size();
    } else if (const FileRecordSummary* summary = HitRecordSummary(hits, hit)) {
      saved.summaries.push_back(*summary);
      hit.payload = saved.summaries.size();
    } else if (HitKeepsSectorCopy(hit.kind) || hit.kind == StructKind::kNtfsFileRecord) {
      hit.payload = 0;
    }
    saved.hits.push_back(hit);
  }
  return saved;
}

// ReplacingFile writes beside the target and only Commit puts it in place. Abandoning after a
// failed encode therefore leaves any earlier file as it was. The progress callback always answers
// true, so a save is never stopped from here.
bool WriteScanDataFile(const std::string& path, const SavedScan& saved) {
  if (saved.map.empty()) return true;  // nothing scanned: nothing to keep
  if (path.empty()) return false;
  platform::ReplacingFile file;
  if (!file.Open(path).ok()) return false;
  const bool encoded = EncodeScanData(
      saved, [&file](const uint8_t* data, size_t n) { return file.Write(data, n).ok(); },
      [](uint64_t done, uint64_t total) {
        PostRecords(kProgressScanDataSave, done, total);
        return true;
      });
  if (!encoded) {
    file.Abandon();
    return false;
  }
  return file.Commit().ok();
}

void SaveDiskScanDataThread(ScanDataSaveJob& job) {
  WorkerScope worker("SaveDiskScanDataThread");
  bool written = false;
  try {
    written = WriteScanDataFile(job.path, job.saved);
  } catch (...) {
    // Catching here also keeps an exception from leaving the thread function, which would end the
    // process through std::terminate.
    written = false;  // out of memory while encoding: the old file stays
  }
  // notify_all wakes any thread blocked in a C++20 atomic wait on result.
  job.result.store(written ? 3 : 2);
  job.result.notify_all();
}

bool SaveScanData(const std::string& path, const std::string& disk_name, ChunkOrder& order, const HitStore& hits,
                  const ScanDataTick& tick) {
  // The copy is taken on the calling thread before the worker starts, so the worker reads only
  // job.saved. ClearProgress drops reports posted before this save.
  ScanDataSaveJob job;
  job.path = path;
  job.saved = TakeSavedScan(disk_name, order, hits);
  ClearProgress();
  std::mutex lock;
  std::condition_variable ended;
  std::thread worker([&] {
    SaveDiskScanDataThread(job);
    // The notify is made under the same mutex as the wait, so a wakeup cannot fall between the
    // predicate check and the wait and be lost.
    std::lock_guard<std::mutex> hold(lock);
    ended.notify_all();
  });
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(lock);
      // The 100 ms timeout makes the loop tick even when no progress arrives.
      ended.wait_for(hold, std::chrono::milliseconds(100), [&] { return job.result.load() >= 2; });
    }
    ProgressReport report{};
    const bool got = TakeProgress(report);
    if (tick) tick(got ? &report : nullptr);
    // The check follows the tick, so the last report posted before the worker ended is still
    // shown.
    if (job.result.load() >= 2) break;
  }
  // The worker captures job, lock and ended by reference, all on this stack, so it must be joined
  // before returning.
  worker.join();
  return job.result.load() == 3;
}

void InstallScanDataHooks(ScanParameter& scan, ScanDataPlace place) {
  if (place.path.empty()) place.path = DefaultScanDataPath();
  // Both hooks share one copy of the place through the shared_ptr, which outlives this call. The
  // scan is captured by address, so the hooks rely on it staying where it is.
  auto where = std::make_shared<ScanDataPlace>(std::move(place));
  ScanParameter* s = &scan;
  scan.hooks.offer_saved_scan = [where, s](ChunkOrder& order, HitStore& hits) {
    const uint64_t device_sectors = s->source.device_sectors;
    if (!HasSavedScanFor(where->path, where->disk_name, device_sectors)) return false;
    UserPrompt& prompt = GetUserPrompt();
    if (!prompt.Ask(kReuseScanQuestion, "")) return false;
    // After a failed load the store is recreated empty, whether or not the failure came before
    // ApplySavedScan touched it, so the scan starts with no hits.
    if (LoadScanData(where->path, device_sectors, order, hits, &s->ScanState)) return true;
    prompt.Inform(kLoadScanFailed, "");
    CreateHitStore(hits, device_sectors);
    return false;
  };
  scan.hooks.save_scan_data = [where, s] {
    return SaveScanData(where->path, where->disk_name, *s->order, *s->hits, where->tick);
  };
}

}  // namespace trovium
