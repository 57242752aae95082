#pragma once
// The application itself, without any toolkit: the configuration, the single
// instance, the found-file store, the recovery job and its workers (device
// enumeration, the deep scan, the export workers). The desktop program shows
// and asks; everything it does to the job goes through here, and so does
// everything `trovium-cli` does. One AppCore lives for the whole run.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/preview_worker.h"
#include "app/scan_session.h"
#include "app/source_choice.h"
#include "export/export_engine.h"
#include "export/output_checks.h"
#include "fs/device_enum.h"
#include "platform/instance_lock.h"
#include "store/store.h"

namespace trovium::app {

inline constexpr char kConfigFailedText[] = "抱歉，获取软件配置参数失败！";
inline constexpr char kAlreadyRunningFormat[] = "已经有一个%s软件运行了!";

enum class StartupStatus { kOk = 0, kConfigFailed, kAlreadyRunning };

struct StartupOptions {
  // Take the single-instance lock (off for tests that run several cores).
  bool single_instance = true;
  // Configuration files; the installed ones when empty.
  std::string base_dat, recovery_dat;
  // Run the start-up worker (run count and start-up report).
  bool startup_worker = true;
};

// Where a source's files are read from: the whole device, LBAs counted from
// the device's start (or the view's).
SourceLocation SourceLocationOf(const VolumeRecord& source);

class AppCore {
 public:
  AppCore();
  // Shutdown() when it was not called.
  ~AppCore();
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  // The start-up sequence: configuration (kConfigFailed: nothing else
  // happened), the single instance (kAlreadyRunning), the registry values,
  // the start-up worker, the kind names and the store.
  StartupStatus StartUp(const StartupOptions& options = {});
  // "已经有一个%s软件运行了!" filled with the product name.
  std::string AlreadyRunningText() const;
  // The program's name for titles: "LocalName" of the configuration.
  std::string ProductName() const;
  bool JoinImproveSoft() const { return join_improve_soft_; }
  const std::string& InstallDetail() const { return install_detail_; }

  FoundFileStore& store() { return store_; }
  // The thumbnail and preview worker, running from StartUp to Shutdown.
  PreviewWorker& preview() { return preview_; }

  // --- devices -----------------------------------------------------------
  // Starts the enumeration worker (GetAllPartInfoThread); false while one
  // still runs. The front end polls DevicesDone() (progress kind 5 in the
  // mailbox) and then takes the list.
  bool StartDeviceEnumeration(const platform::BlockDeviceRoots& roots = platform::BlockDeviceRoots{});
  bool DevicesDone() const;
  // Joins the worker; the list of list_type (empty when nothing was found or
  // the enumeration was stopped).
  std::vector<DeviceEntry> TakeDevices(int list_type);
  // Asks a running enumeration to stop.
  void StopDeviceEnumeration();
  // The control word the progress dialog watches (0 running, 2 stop, 3 done).
  std::atomic<int>& device_status() { return device_status_; }

  // --- the deep scan -----------------------------------------------------
  // The checks of a scan start (workers alive, nothing selected, no sectors).
  ScanRefusal CheckScanStart(const DeviceEntry* selected) const;
  // The request for an entry in a recovery mode: the source volume, the
  // effective mode, the scan-data file of the state folder.
  ScanRequest MakeScanRequest(const DeviceEntry& entry, int32_t mode) const;
  // The settings prepared for a request (for the settings dialog).
  ScanSettings PreparedSettings(const ScanRequest& request) const;
  // Starts the scan of the request: the store emptied for the new source,
  // the session replaced. False when the scan could not start.
  bool StartScan(const ScanRequest& request);
  // The current session (null before the first scan).
  ScanSession* scan() { return scan_.get(); }
  const ScanSession* scan() const { return scan_.get(); }
  // 0 running, 2 stop requested, 3 finished or none.
  int ScanState() const;
  void StopScan();
  // The state word of the last scan, for the export's must-scan-end rule.
  const std::atomic<int>* LastScanState() const;

  // --- export ------------------------------------------------------------
  // What an export of the checked files would write.
  SelectionTotals CheckedTotals() const;
  // The export dialog's checks of a folder for `total_bytes` of files.
  OutputCheckResult CheckExportFolder(const std::string& folder, uint64_t total_bytes) const;
  // The export job of everything checked into `folder`; remembers the
  // folder as the last output folder.
  std::shared_ptr<ExportJob> MakeExportJob(const std::string& folder, OverwritePolicy overwrite,
                                           ReadErrorPolicy read_error);
  const std::string& LastOutputFolder() const { return last_output_folder_; }
  // Whether an export may start now (the must-scan-end rule), told through
  // the prompt when not.
  bool MayExportNow(UserPrompt& prompt) const;

  // --- the end -----------------------------------------------------------
  // Marks the application as closing (no save question), stops the scan,
  // the enumeration and the export worker, and waits until every worker has
  // ended, calling `pump` about every 20 ms meanwhile (the GUI processes its
  // events there, so a worker waiting for the UI thread is answered). Only
  // then are the hits and the store released. Idempotent.
  void Shutdown(const std::function<void()>& pump = {});
  bool closing() const { return closing_.load(); }

 private:
  FoundFileStore store_;
  PreviewWorker preview_{store_};
  std::unique_ptr<ScanSession> scan_;
  std::optional<platform::InstanceLock> instance_;
  std::thread startup_worker_;
  std::thread device_worker_;
  std::atomic<int> device_status_{3};
  std::string last_output_folder_;
  std::string install_detail_;
  bool join_improve_soft_ = false;
  bool started_ = false;
  bool shut_down_ = false;
  std::atomic<bool> closing_{false};
};

}  // namespace trovium::app
