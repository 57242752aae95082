#pragma once
// Saving a deep scan to "DiskScanData.dat" and offering it again when the
// same device is scanned next: the scan's hooks offer_saved_scan and
// save_scan_data.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "io/progress.h"
#include "rebuild/scan_data_file.h"
#include "scan/chunk_order.h"
#include "scan/hit_store.h"
#include "scan/scan_pipeline.h"

namespace trovium {

inline constexpr char kReuseScanQuestion[] = "磁盘上保存有当前设备以前扫描的数据，是否复用？";
inline constexpr char kLoadScanFailed[] = "加载保存在磁盘上的数据失败！";

// The file in the state folder; "" when there is no state folder.
std::string DefaultScanDataPath();

// True when the file at `path` is a saved scan of `disk_name` whose map fits a
// device of `device_sectors` (a device of another size, a damaged or foreign
// file, or a name of more than 510 bytes is not offered).
bool HasSavedScanFor(const std::string& path, const std::string& disk_name, uint64_t device_sectors);

// Reads the file into the chunk map and the hit store of a device of
// `device_sectors`, posting progress kind 7. A stop (scan_state 2) fails it.
// On failure neither the map nor the hits are touched.
bool LoadScanData(const std::string& path, uint64_t device_sectors, ChunkOrder& order, HitStore& hits,
                  const std::atomic<int>* scan_state);

// A consistent copy of the scan: the map first, then the hits and their
// entries under the hit store's lock, so a chunk marked examined in the copy
// has its hits in it, also while the scan still runs.
SavedScan TakeSavedScan(const std::string& disk_name, ChunkOrder& order, const HitStore& hits);

// Makes a decoded scan the chunk map and the hits (grouped by chunk).
bool ApplySavedScan(SavedScan& saved, uint64_t device_sectors, ChunkOrder& order, HitStore& hits);

// Writes the file: a temporary file beside it, every write checked, renamed
// over the old one only when complete. Posts progress kind 8. Nothing is
// written (and true answered) when the scan has no map.
bool WriteScanDataFile(const std::string& path, const SavedScan& saved);

// What the save runs behind: `result` starts at 0 and the worker sets it to 3
// (written) or 2 (failed).
struct ScanDataSaveJob {
  std::string path;
  SavedScan saved;
  std::atomic<int> result{0};
};
void SaveDiskScanDataThread(ScanDataSaveJob& job);

// Called on the saving thread about every 100 ms with the latest progress
// record (or null) while the worker runs: the progress dialog or line.
using ScanDataTick = std::function<void(const ProgressReport* report)>;

// Takes the copy, runs SaveDiskScanDataThread on its own thread and waits for
// it, ticking. True when the file was written.
bool SaveScanData(const std::string& path, const std::string& disk_name, ChunkOrder& order,
                  const HitStore& hits, const ScanDataTick& tick = {});

struct ScanDataPlace {
  std::string path;       // the file; DefaultScanDataPath() when empty
  std::string disk_name;  // of the scanned device
  ScanDataTick tick;      // shown while saving
};

// Sets offer_saved_scan (the reuse question, the load and its failure message)
// and save_scan_data on the scan's hooks.
void InstallScanDataHooks(ScanParameter& scan, ScanDataPlace place);

}  // namespace trovium
