#pragma once
// One deep scan as a front end runs it: the job state set from the request
// (mode, source, settings), the post-scan processing that loads the store,
// the scan-data file offered and saved, the threads started, stopped and
// joined. The desktop program and `trovium-cli` both scan through this; the
// questions of the scan go to the process-wide UserPrompt and the progress
// to the progress mailbox, which each front end shows in its own way.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "rebuild/post_scan.h"
#include "scan/job_state.h"
#include "scan/scan_pipeline.h"
#include "store/store.h"
#include "store/volume_record.h"

namespace trovium::app {

struct ScanRequest {
  // What is scanned: device_path, start_lba and sector_count (the range),
  // device_sectors, view_start; fs_kind and boot sector when known.
  VolumeRecord source;
  int32_t mode = kModeAll;
  // Settings the user edited; the prepared ones for the mode when unset.
  std::optional<ScanSettings> settings;
  // The scan-data file ("" for the state folder's) and the name the device
  // has in it (its full path, "@offset" added for a view).
  std::string scan_data_file;
  std::string scan_data_disk_name;
  // Saving: unset asks after a scan of two minutes or more; false never
  // offers it; true offers it however short the scan was.
  std::optional<bool> save_scan;
  // The source is a whole device with mounted volumes (its volumes in the
  // device list are read as the mounted ones); false for an image.
  bool device_with_volumes = false;
};

class ScanSession {
 public:
  explicit ScanSession(FoundFileStore& store);
  // Stops the scan and joins its threads.
  ~ScanSession();
  ScanSession(const ScanSession&) = delete;
  ScanSession& operator=(const ScanSession&) = delete;

  // Sets the recovery job (RecoveryMode, CurrentSource, ScanSettings) and
  // starts the reader. False, with nothing started, when it could not start.
  bool Start(const ScanRequest& request);
  // Asks the scan to stop; returns at once.
  void Stop();
  // The scan and its end steps (save offer, post-scan processing) are over.
  bool Done() const;
  // Joins the threads (after Done, or after Stop).
  void Wait();
  bool started() const { return started_; }
  // 0 running, 2 stop requested, 3 finished; 3 before a start.
  int State() const;

  ScanParameter& scan() { return *scan_; }
  const ScanParameter& scan() const { return *scan_; }
  const ScanRequest& request() const { return request_; }

  // The reader could not open the source.
  bool open_failed() const { return scan_->reader_open_failed.load(); }
  // The scan read nothing of its range: every sector failed.
  bool nothing_read() const;
  // After Wait: whether the post-scan processing ran, and how long it and
  // the scan before it took, in seconds.
  bool post_scan_ran() const { return post_scan_ran_; }
  double scan_seconds() const { return scan_seconds_; }
  double post_scan_seconds() const { return post_scan_seconds_; }
  const std::string& scan_data_file() const { return scan_data_file_; }

 private:
  using Clock = std::chrono::steady_clock;
  FoundFileStore& store_;
  std::unique_ptr<ScanParameter> scan_;
  PostScanContext context_;
  ScanRequest request_;
  std::string scan_data_file_;
  bool started_ = false;
  bool waited_ = false;
  bool post_scan_ran_ = false;
  double scan_seconds_ = 0, post_scan_seconds_ = 0;
  Clock::time_point started_at_{}, post_started_{}, post_ended_{};
};

// The name a source has in the scan-data file: its full path, with
// "@offset" when it is read from a sector other than its first.
std::string ScanDataDiskName(const std::string& path, uint64_t offset);

}  // namespace trovium::app
