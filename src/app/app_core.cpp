/*
 * Ties together start-up, device listing, the deep scan, export and shutdown for the application.
 * StartUp loads the configuration, can claim a single-instance lock, and starts an optional
 * start-up worker and the preview service. Device enumeration runs on its own thread and reports
 * through the shared atomic device_status_, which TakeDevices checks only after joining that
 * thread. Each StartScan replaces the scan session over the shared store_ and starts a new preview
 * generation. Shutdown stops every worker, keeps the UI pump running until they have all finished,
 * and only then releases the hits and the store.
 */
#include "app/app_core.h"

#include <chrono>
#include <thread>

#include "core/registry.h"
#include "core/shipped_recovery.h"
#include "core/report.h"
#include "core/soft_config.h"
#include "io/sector_source.h"
#include "platform/source_file.h"
#include "rebuild/post_scan_support.h"
#include "scan/hit_store.h"
#include "scan/job_state.h"
#include "scan/kind_names.h"
#include "scan/scan_clock.h"

namespace trovium::app {
namespace {

// The start-up worker: the run count and the start-up report. Its failures
// touch nothing else.
void StartupWorker() {
  WorkerScope scope("StartupThread");
  const int runs = UpdateRunNum();
  ReportEvent(0, "Start " + EditionBrand() + " " + EditionVersion() + " run " + std::to_string(runs));
}

}  // namespace

AppCore::AppCore() = default;

AppCore::~AppCore() { Shutdown(); }

StartupStatus AppCore::StartUp(const StartupOptions& options) {
  // An empty base_dat selects the default loader; otherwise the given files are loaded and checked
  // against the shipped recovery file's size and MD5.
  const bool loaded = options.base_dat.empty()
                          ? LoadSoftConfig()
                          : LoadSoftConfigFromFiles(options.base_dat, options.recovery_dat, ShippedRecoveryDatSize(),
                                                    ShippedRecoveryDatMd5());
  if (!loaded) {
    ReportEvent(1, "Get soft param error!");
    return StartupStatus::kConfigFailed;
  }
  if (options.single_instance) {
    instance_.emplace(GetSoftCfg("SingleRunStr"));
    // If the lock is not held, the instance object is dropped and start-up returns before any
    // thread or the preview service has started.
    if (!instance_->held()) {
      instance_.reset();
      return StartupStatus::kAlreadyRunning;
    }
  }
  join_improve_soft_ = ReadJoinImproveSoft();
  install_detail_ = ReadInstallDetail();
  // This thread is joined in Shutdown.
  if (options.startup_worker) startup_worker_ = std::thread(StartupWorker);
  BuildKindNames();
  VolumeRecord none;
  store_.Reset(none, false);
  // Shutdown resets store_ only when started_ is true, so a start-up that failed earlier leaves
  // the store untouched.
  started_ = true;
  preview_.Start();
  return StartupStatus::kOk;
}

std::string AppCore::ProductName() const {
  std::string name = GetSoftCfg("LocalName");
  // An empty LocalName setting falls back to "Trovium".
  return name.empty() ? std::string("Trovium") : name;
}

std::string AppCore::AlreadyRunningText() const {
  const std::string_view format = kAlreadyRunningFormat;
  // The product name is spliced in place of the first "%s", so with the name "Trovium", "%s is
  // already running" becomes "Trovium is already running".
  const size_t at = format.find("%s");
  std::string text(format.substr(0, at));
  text.append(ProductName()).append(format.substr(at + 2));
  return text;
}

// --- devices ---------------------------------------------------------------

bool AppCore::StartDeviceEnumeration(const platform::BlockDeviceRoots& roots) {
  // A finished worker is joined before a new one starts. A running worker makes the call return
  // false.
  if (device_worker_.joinable()) {
    if (device_status_.load() == kEnumRunning) return false;
    device_worker_.join();
  }
  device_status_.store(kEnumRunning);
  // roots is captured by copy, so the worker does not depend on the caller's object.
  device_worker_ = std::thread([this, roots] { GetAllPartInfoThread(device_status_, roots); });
  return true;
}

bool AppCore::DevicesDone() const { return device_status_.load() != kEnumRunning; }

std::vector<DeviceEntry> AppCore::TakeDevices(int list_type) {
  // This blocks until the worker ends. A stopped or failed enumeration then yields an empty list.
  if (device_worker_.joinable()) device_worker_.join();
  if (device_status_.load() != kEnumDone) return {};
  // The ShowDev setting overrides the caller's list_type with kListAll.
  return SelectDeviceList(IsSoftCfgOn("ShowDev") ? kListAll : list_type, IsSoftCfgOn("ShowUsbDev"), DriveList(),
                          VolumeList());
}

void AppCore::StopDeviceEnumeration() {
  int running = kEnumRunning;
  // The status changes to stop only while it is still running, so a done status is never
  // overwritten.
  device_status_.compare_exchange_strong(running, kEnumStop);
}

SourceLocation SourceLocationOf(const VolumeRecord& source) {
  SourceLocation where;
  where.device_path = source.device_path;
  where.display_name = source.display_name;
  where.sector_count = source.device_sectors;
  where.view_start = source.view_start;
  return where;
}

// --- the deep scan ---------------------------------------------------------

ScanRefusal AppCore::CheckScanStart(const DeviceEntry* selected) const {
  return app::CheckScanStart(LiveWorkerCount(), selected);
}

ScanRequest AppCore::MakeScanRequest(const DeviceEntry& entry, int32_t mode) const {
  ScanRequest r;
  if (entry.kind == kDeviceVolume) {
    r.source = VolumeFromDeviceEntry(entry);
  } else {
    r.source.device_path = entry.device_path;
    r.source.display_name = entry.display_name;
    r.source.disk_name = entry.disk_name;
    r.source.start_lba = entry.start_lba;
    r.source.sector_count = entry.sector_count;
    r.source.device_sectors = entry.device_sectors;
    r.source.removable = entry.removable;
  }
  r.mode = EffectiveScanMode(mode, r.source);
  // A block device has its volumes in the device list; an image file has none.
  r.device_with_volumes = platform::IsBlockDevicePath(entry.device_path);
  r.scan_data_disk_name = ScanDataDiskName(entry.device_path, 0);
  return r;
}

ScanSettings AppCore::PreparedSettings(const ScanRequest& request) const {
  // The mode and source are set first, then the settings are prepared and read back, so the call
  // order matters.
  SetRecoveryMode(request.mode);
  SetCurrentSource(request.source);
  PrepareScanSettings();
  return GetScanSettings();
}

bool AppCore::StartScan(const ScanRequest& request) {
  // New scans are refused once Shutdown has set closing_.
  if (closing_.load()) return false;
  if (scan_) {
    // The last scan's threads have ended (the start checks say so); join them.
    scan_->Stop();
    scan_->Wait();
  }
  // The new session works on the same store_ as the last one.
  scan_ = std::make_unique<ScanSession>(store_);
  // Previews of the last scan's records are of no use any more.
  preview_.NewGeneration(SourceLocationOf(request.source));
  return scan_->Start(request);
}

// With no session yet, the state reads as kScanFinished.
int AppCore::ScanState() const { return scan_ ? scan_->State() : kScanFinished; }

void AppCore::StopScan() {
  if (scan_) scan_->Stop();
}

// This returns null before the first scan.
const std::atomic<int>* AppCore::LastScanState() const { return scan_ ? &scan_->scan().ScanState : nullptr; }

// --- export ----------------------------------------------------------------

SelectionTotals AppCore::CheckedTotals() const { return CountCheckedForExport(store_); }

OutputCheckResult AppCore::CheckExportFolder(const std::string& folder, uint64_t total_bytes) const {
  const VolumeRecord source = GetCurrentSource();
  return CheckOutputFolder(folder, source.device_path, total_bytes);
}

std::shared_ptr<ExportJob> AppCore::MakeExportJob(const std::string& folder, OverwritePolicy overwrite,
                                                  ReadErrorPolicy read_error) {
  const VolumeRecord source = GetCurrentSource();
  auto job = std::make_shared<ExportJob>();
  job->store = &store_;
  job->source = SourceLocationOf(source);
  job->source_removable = source.removable != 0;
  job->out_dir = folder;
  job->overwrite = overwrite;
  job->read_error = read_error;
  job->save_dir = GetSoftCfg("SaveDir");
  last_output_folder_ = folder;
  return job;
}

bool AppCore::MayExportNow(UserPrompt& prompt) const {
  const VolumeRecord source = GetCurrentSource();
  return MustScanEndRule(kExportVerb, LastScanState(), GetRecoveryMode(), source.fs_kind, prompt);
}

// --- the end ---------------------------------------------------------------

void AppCore::Shutdown(const std::function<void()>& pump) {
  // The destructor calls Shutdown again, and this flag makes that later call return at once.
  if (shut_down_) return;
  shut_down_ = true;
  closing_.store(true);
  StopDeviceEnumeration();
  if (scan_) {
    // The scan is told the application is closing before it is asked to stop.
    scan_->scan().application_closing.store(true);
    scan_->Stop();
  }
  StopExportWorkers();
  preview_.Stop();
  // Workers may be waiting for an answer on the UI thread: keep it serving
  // while they wind down, and join only once they have left.
  auto workers_left = [&] {
    const bool scan_done = !scan_ || scan_->Done();
    return scan_done && !ExportWorkerBusy() && DevicesDone();
  };
  // The loop polls every 20 ms and runs pump on each pass when one is given.
  while (!workers_left()) {
    if (pump) pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (scan_) scan_->Wait();
  JoinExportWorkers();
  if (device_worker_.joinable()) device_worker_.join();
  if (startup_worker_.joinable()) startup_worker_.join();
  // Only now, with nothing left to write into them, the hits and the store go.
  scan_.reset();
  ReleaseHitStore(CurrentHitStore());
  if (started_) {
    VolumeRecord none;
    store_.Reset(none, false);
  }
  instance_.reset();
}

}  // namespace trovium::app
