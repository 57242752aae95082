#include "scan_run.h"
#include "cli_text.h"
#include "source_view.h"
#include "work_clock.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include "core/user_prompt.h"
#include "io/bad_sector_map.h"
#include "io/progress.h"
#include "io/sector_source.h"
#include "platform/interrupt.h"
#include "platform/source_file.h"
#include "rebuild/scan_data_hooks.h"
#include "scan/job_state.h"
#include "scan/scan_clock.h"

namespace trovium::cli {
namespace {

using Clock = std::chrono::steady_clock;

// "h:mm:ss" of a number of seconds.
std::string ClockText(uint64_t seconds) {
  char b[40];
  std::snprintf(b, sizeof b, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
  return b;
}

void DrawProgress(const ScanStats& s) {
  const uint32_t elapsed = ScanElapsedSeconds();
  const std::optional<uint64_t> left = RemainingSeconds(s.doneSectors, s.totalSectors, elapsed);
  const std::string line = Say(txt::kScanProgress, s.doneSectors / 2048, s.totalSectors / 2048, s.filesFound,
                               ClockText(elapsed), left ? ClockText(*left) : std::string("--:--:--"));
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
}

void DrawScanDataProgress(const ProgressReport& r) {
  const Text& text = r.reportKind == kProgressScanDataLoad ? txt::kScanDataLoading : txt::kScanDataSaving;
  const std::string line = Say(text, r.records.recordsDone, r.records.recordsTotal);
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
}

// The source names its scan data: the image's full path, and the view's
// first sector when it does not start at the beginning.
std::string ScanDataDiskName(const std::string& source, uint64_t offset) {
  std::error_code ec;
  std::string name = std::filesystem::weakly_canonical(source, ec).string();
  if (ec || name.empty()) name = source;
  if (offset != 0) name += "@" + std::to_string(offset);
  return name;
}

double Since(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

}  // namespace

ScanRun::ScanRun() : scan_(std::make_unique<ScanParameter>()) {}

ScanRun::~ScanRun() {
  if (!prompt_) return;  // never ran
  ShutdownDeepScan(*scan_);
  SetUserPrompt(nullptr);
}

int ScanRun::Prepare(const ScanRunOptions& options) {
  options_ = options;
  // Checked here: the reader would otherwise wait for a stop that never comes.
  CSectorSource probe;
  if (const int unopened = OpenCommandSource(options.source, options.offset, probe); unopened != 0) return unopened;
  device_sectors_ = probe.lastLba + 1;  // of the view from the offset on
  CloseSource(probe);
  start_ = options.start;
  count_ = options.count == 0 ? device_sectors_ - std::min(start_, device_sectors_) : options.count;
  if (start_ >= device_sectors_ || count_ == 0 || count_ > device_sectors_ - start_) {
    std::cerr << "trovium-cli: " << Say(txt::kRangeOutside, start_, count_, device_sectors_, options.source) << "\n";
    return 1;
  }
  scan_data_file_ = options.scan_data.empty() ? DefaultScanDataPath() : options.scan_data;
  if (scan_data_file_.empty() && options.save_scan == true) {
    std::cerr << "trovium-cli: " << Say(txt::kScanDataNoPlace) << "\n";
    return 1;
  }
  return 0;
}

bool ScanRun::Run() {
  prompt_ = std::make_unique<ScanPrompt>(options_.answer, options_.reuse_scan, options_.save_scan);
  SetUserPrompt(prompt_.get());

  VolumeRecord volume;
  volume.device_path = options_.source;
  volume.display_name = options_.source;
  volume.start_lba = start_;
  volume.sector_count = count_;
  volume.device_sectors = device_sectors_;
  volume.view_start = options_.offset;
  SetRecoveryMode(options_.mode);
  SetCurrentSource(volume);
  PrepareScanSettings();

  ScanParameter& scan = *scan_;
  FillScanParameterFromJob(scan);
  // An image has no mounted volumes; every file system found is read.
  context_.store = &store_;
  context_.parse_file_sys = [] { return true; };
  context_.mounted_volumes = [](uint64_t, uint64_t) { return std::vector<VolumeRecord>(); };
  InstallPostScanHooks(scan, context_);
  InstallScanDataHooks(scan, {scan_data_file_, ScanDataDiskName(options_.source, options_.offset), {}});
  if (options_.save_scan == false) scan.hooks.save_scan_data = nullptr;
  // Asked for explicitly, a save does not wait for two minutes of scanning.
  if (options_.save_scan == true)
    scan.hooks.elapsed_seconds = [] { return std::max(ScanElapsedSeconds(), kSaveOfferMinSeconds); };
  // The post-scan step timed on its own, for the summary and the JSON.
  const Clock::time_point started = Clock::now();
  if (auto post = scan.hooks.post_scan_processing) {
    scan.hooks.post_scan_processing = [this, post] {
      post_started_ = Clock::now();
      const bool made = post();
      post_ended_ = Clock::now();
      post_scan_ran_ = true;
      return made;
    };
  }
  scan.post_scan_delay_ms = 0;
  platform::InstallInterruptHandler();
  if (!StartDeepScan(scan)) return false;
  const bool show_progress = platform::StderrIsTerminal();
  ScanStats live{};
  ProgressReport records{};  // loading or saving scan data
  auto last_draw = Clock::now();
  while (!DeepScanDone(scan)) {
    if (!interrupted_ && platform::StopRequested()) {
      interrupted_ = true;
      StopDeepScan(scan);
    }
    if (!open_failed_ && scan.reader_open_failed.load()) {
      open_failed_ = true;
      std::cerr << "trovium-cli: " << Say(txt::kScanCannotOpen, options_.source) << "\n";
      StopDeepScan(scan);
    }
    ProgressReport report{};
    if (TakeProgress(report)) {
      if (report.reportKind == kProgressScan) live = report.scan;
      if (report.reportKind == kProgressScanDataLoad || report.reportKind == kProgressScanDataSave) records = report;
    }
    auto now = Clock::now();
    if (show_progress && !prompt_->asking() && now - last_draw >= std::chrono::milliseconds(250)) {
      last_draw = now;
      if (records.reportKind != 0 && records.records.recordsDone < records.records.recordsTotal) {
        DrawScanDataProgress(records);
      } else {
        DrawProgress(live);
      }
    }
    // Short naps: the scan's end is seen at once, at no cost worth naming.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  WaitDeepScan(scan);
  const Clock::time_point ended = Clock::now();
  if (show_progress) {
    DrawProgress(scan.final_stats);
    std::fputc('\n', stderr);
  }
  if (prompt_->reused()) std::cerr << Say(txt::kScanDataReused, scan_data_file_) << "\n";
  if (prompt_->saved()) std::cerr << Say(txt::kScanDataSaved, scan_data_file_) << "\n";
  if (post_scan_ran_) {
    scan_seconds_ = Since(started, post_started_);
    post_scan_seconds_ = Since(post_started_, post_ended_);
  } else {
    scan_seconds_ = Since(started, ended);
  }
  return true;
}

bool ScanRun::save_failed() const { return prompt_ && prompt_->save_failed(); }

bool ScanRun::nothing_read() const {
  return !open_failed_ && !interrupted_ && scan_->sectors_read == 0 && SectorsIn(scan_->unreadable) > 0;
}

}  // namespace trovium::cli
