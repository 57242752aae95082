/*
 * Scans one range of a source as the command line asks. Prepare opens the source once to learn its
 * size in sectors, checks start and count against that size and picks the scan-data file. Run,
 * which needs Prepare to have filled the range, then does four things in order. It installs a
 * prompt that answers the engine's questions and starts the session. Every 5 ms it turns stop
 * requests and reader open failures into one StopDeepScan each, and keeps the latest progress
 * reports. It draws a one-line status on stderr when stderr is a terminal.
 */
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
#include "core/soft_config.h"
#include "rebuild/scan_data_hooks.h"
#include "scan/job_state.h"
#include "scan/scan_clock.h"

namespace trovium::cli {
namespace {

using Clock = std::chrono::steady_clock;

// "h:mm:ss" of a number of seconds.
std::string ClockText(uint64_t seconds) {
  // Hours are not wrapped: 3725 gives "1:02:05" and 90000 gives "25:00:00".
  char b[40];
  std::snprintf(b, sizeof b, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
  return b;
}

void DrawProgress(const ScanStats& s) {
  const uint32_t elapsed = ScanElapsedSeconds();
  // The rate works in sectors here, since the estimate is only a ratio of done to total.
  const std::optional<uint64_t> left = RemainingSeconds(s.doneSectors, s.totalSectors, elapsed);
  // Sector counts are shown divided by 2048. With no estimate yet, "--:--:--" is shown.
  const std::string line = Say(txt::kScanProgress, s.doneSectors / 2048, s.totalSectors / 2048, s.filesFound,
                               ClockText(elapsed), left ? ClockText(*left) : std::string("--:--:--"));
  // "\r\033[K" goes back to the line's start and clears it, so each draw overwrites the last.
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
}

void DrawScanDataProgress(const ProgressReport& r) {
  // Any report that is not a load is shown as saving.
  const Text& text = r.reportKind == kProgressScanDataLoad ? txt::kScanDataLoading : txt::kScanDataSaving;
  const std::string line = Say(text, r.records.recordsDone, r.records.recordsTotal);
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
}

}  // namespace

ScanRun::ScanRun() = default;

// prompt_ is set only by Run, so a run that was only prepared, or never used, has no scan to shut
// down.
ScanRun::~ScanRun() {
  if (!prompt_) return;  // never ran
  ShutdownDeepScan(session_.scan());
  SetUserPrompt(nullptr);
}

int ScanRun::Prepare(const ScanRunOptions& options) {
  options_ = options;
  // Checked here: the reader would otherwise wait for a stop that never comes.
  CSectorSource probe;
  if (const int unopened = OpenCommandSource(options.source, options.offset, probe); unopened != 0) return unopened;
  // A lastLba of 999 gives 1000 sectors, counted from the offset.
  device_sectors_ = probe.lastLba + 1;  // of the view from the offset on
  CloseSource(probe);
  start_ = options.start;
  // With a count of 0, a device of 1000 sectors and a start of 200, the count is 800. The min
  // keeps the subtraction from wrapping when start is past the end.
  count_ = options.count == 0 ? device_sectors_ - std::min(start_, device_sectors_) : options.count;
  // Start 900 with count 200 on 1000 sectors is refused, since 200 > 100. The subtraction is only
  // reached once start < device_sectors_.
  if (start_ >= device_sectors_ || count_ == 0 || count_ > device_sectors_ - start_) {
    std::cerr << "trovium-cli: " << Say(txt::kRangeOutside, start_, count_, device_sectors_, options.source) << "\n";
    return 1;
  }
  scan_data_file_ = options.scan_data.empty() ? DefaultScanDataPath() : options.scan_data;
  // An unset save_scan does not compare equal to true, so only an explicit --save-scan fails here.
  if (scan_data_file_.empty() && options.save_scan == true) {
    std::cerr << "trovium-cli: " << Say(txt::kScanDataNoPlace) << "\n";
    return 1;
  }
  return 0;
}

bool ScanRun::Run() {
  // From here on the destructor shuts the scan down, even if Start below fails.
  prompt_ = std::make_unique<ScanPrompt>(options_.answer, options_.reuse_scan, options_.save_scan);
  SetUserPrompt(prompt_.get());

  app::ScanRequest request;
  request.source.device_path = options_.source;
  request.source.display_name = options_.source;
  request.source.start_lba = start_;
  request.source.sector_count = count_;
  request.source.device_sectors = device_sectors_;
  request.source.view_start = options_.offset;
  request.mode = options_.mode;
  request.scan_data_file = scan_data_file_;
  request.scan_data_disk_name = app::ScanDataDiskName(options_.source, options_.offset);
  request.save_scan = options_.save_scan;
  session_.scan().post_scan_delay_ms = 0;
  // "mov" and "mts" each set one flag. Any other non-empty value clears both.
  if (!options_.video.empty()) SetVideoRecoveryMode(options_.video == "mov", options_.video == "mts");
  platform::InstallInterruptHandler();
  if (!session_.Start(request)) return false;
  ScanParameter& scan = session_.scan();
  const bool show_progress = platform::StderrIsTerminal();
  ScanStats live{};
  ProgressReport records{};  // loading or saving scan data
  auto last_draw = Clock::now();
  while (!DeepScanDone(scan)) {
    // The flags make each condition stop the scan only once.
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
    // At most one report is taken per 5 ms turn. Scan figures and record figures are kept apart,
    // so neither hides the other.
    if (TakeProgress(report)) {
      if (report.reportKind == kProgressScan) live = report.scan;
      if (report.reportKind == kProgressScanDataLoad || report.reportKind == kProgressScanDataSave) records = report;
    }
    auto now = Clock::now();
    // Nothing is drawn while the prompt is asking, so the question is not overwritten.
    if (show_progress && !prompt_->asking() && now - last_draw >= std::chrono::milliseconds(250)) {
      last_draw = now;
      // A reportKind of 0 means no load or save report has come yet. Once recordsDone reaches
      // recordsTotal, the scan line is shown again.
      if (records.reportKind != 0 && records.records.recordsDone < records.records.recordsTotal) {
        DrawScanDataProgress(records);
      } else {
        DrawProgress(live);
      }
    }
    // Short naps: the scan's end is seen at once, at no cost worth naming.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  session_.Wait();
  if (show_progress) {
    // The last line shows the final stats and ends with a newline, so later output starts on its
    // own line.
    DrawProgress(scan.final_stats);
    std::fputc('\n', stderr);
  }
  if (prompt_->reused()) std::cerr << Say(txt::kScanDataReused, scan_data_file_) << "\n";
  if (prompt_->saved()) std::cerr << Say(txt::kScanDataSaved, scan_data_file_) << "\n";
  return true;
}

// False before Run, when there is no prompt.
bool ScanRun::save_failed() const { return prompt_ && prompt_->save_failed(); }


}  // namespace trovium::cli
