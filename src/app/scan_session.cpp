#include "app/scan_session.h"

#include <algorithm>
#include <filesystem>

#include "io/bad_sector_map.h"
#include "rebuild/scan_data_hooks.h"
#include "core/soft_config.h"
#include "scan/scan_clock.h"
#include "video/video_scan_thread.h"

namespace trovium::app {

std::string ScanDataDiskName(const std::string& path, uint64_t offset) {
  std::error_code ec;
  std::string name = std::filesystem::weakly_canonical(path, ec).string();
  if (ec || name.empty()) name = path;
  if (offset != 0) name += "@" + std::to_string(offset);
  return name;
}

ScanSession::ScanSession(FoundFileStore& store) : store_(store), scan_(std::make_unique<ScanParameter>()) {}

ScanSession::~ScanSession() {
  if (!started_) return;
  Stop();
  Wait();
}

bool ScanSession::Start(const ScanRequest& request) {
  if (started_) return false;
  request_ = request;
  SetRecoveryMode(request.mode);
  SetCurrentSource(request.source);
  PrepareScanSettings();
  if (request.settings) SetScanSettings(*request.settings);

  ScanParameter& scan = *scan_;
  FillScanParameterFromJob(scan);
  context_.store = &store_;
  if (!request.device_with_volumes) {
    // An image has no mounted volumes; every file system found is read.
    context_.parse_file_sys = [] { return true; };
    context_.mounted_volumes = [](uint64_t, uint64_t) { return std::vector<VolumeRecord>(); };
  }
  InstallPostScanHooks(scan, context_);
  scan_data_file_ = request.scan_data_file.empty() ? DefaultScanDataPath() : request.scan_data_file;
  const std::string disk_name = request.scan_data_disk_name.empty()
                                    ? ScanDataDiskName(request.source.device_path, request.source.view_start)
                                    : request.scan_data_disk_name;
  if (!scan_data_file_.empty()) InstallScanDataHooks(scan, {scan_data_file_, disk_name, {}});
  if (request.save_scan == false) scan.hooks.save_scan_data = nullptr;
  // Asked for explicitly, a save does not wait for two minutes of scanning.
  if (request.save_scan == true)
    scan.hooks.elapsed_seconds = [] { return std::max(ScanElapsedSeconds(), kSaveOfferMinSeconds); };
  // A video fragment scan keeps no scan data and ends with its rebuild.
  if (VideoFragmentScanWanted()) UseVideoFragmentScan(scan, store_, GetSoftCfg("LocalName"));
  // The post-scan step timed on its own.
  if (auto post = scan.hooks.post_scan_processing) {
    scan.hooks.post_scan_processing = [this, post, &scan] {
      post_started_ = Clock::now();
      const bool made = post();
      // The loaded volumes go into the type and date views here, on the scan's
      // thread, before the browser is told the step is over.
      if (made)
        for (uint32_t i = kFoundVolumeIndex; i < store_.VolumeCount(); ++i)
          if (!store_.ClassifyVolume(i, &scan.ScanState) && scan.ScanState.load() == kScanStopped) break;
      post_ended_ = Clock::now();
      post_scan_ran_ = true;
      return made;
    };
  }
  started_at_ = Clock::now();
  if (!StartDeepScan(scan)) return false;
  started_ = true;
  return true;
}

void ScanSession::Stop() {
  if (started_) StopDeepScan(*scan_);
}

bool ScanSession::Done() const { return !started_ || DeepScanDone(*scan_); }

void ScanSession::Wait() {
  if (!started_ || waited_) return;
  WaitDeepScan(*scan_);
  waited_ = true;
  const Clock::time_point ended = Clock::now();
  auto since = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
  };
  if (post_scan_ran_) {
    scan_seconds_ = since(started_at_, post_started_);
    post_scan_seconds_ = since(post_started_, post_ended_);
  } else {
    scan_seconds_ = since(started_at_, ended);
  }
}

int ScanSession::State() const { return started_ ? scan_->ScanState.load() : kScanFinished; }

bool ScanSession::nothing_read() const {
  return started_ && !open_failed() && scan_->sectors_read == 0 && SectorsIn(scan_->unreadable) > 0;
}

}  // namespace trovium::app
