#pragma once
// One deep scan as the command line runs it, for `scan` and `recover --scan`:
// the range checked, the engine's questions answered from --yes/--no (saved
// scan data reused and saved as --reuse-scan/--save-scan say), the
// progress line on a terminal, Ctrl-C as the stop button, and the post-scan
// processing that turns the scan's hits into volumes of a found-file store.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scan_prompt.h"

#include "app/scan_session.h"
#include "scan/scan_pipeline.h"
#include "store/store.h"

namespace trovium::cli {

struct ScanRunOptions {
  std::string source;
  uint64_t offset = 0;  // the source read as if it began at this sector
  int mode = 1;
  uint64_t start = 0;
  uint64_t count = 0;  // 0: up to the end
  std::optional<bool> answer;  // --yes / --no
  std::optional<bool> reuse_scan;  // --reuse-scan; asked on a terminal when unset
  std::optional<bool> save_scan;   // --save-scan; likewise
  std::string scan_data;           // the scan-data file; "" for the state folder's
  std::string video;               // --video: "mov" or "mts" fragment scan; "" as configured
};

class ScanRun {
 public:
  ScanRun();
  ~ScanRun();
  ScanRun(const ScanRun&) = delete;
  ScanRun& operator=(const ScanRun&) = delete;

  // Checks the source and the range; 0, or the exit code with the reason told
  // on stderr. Nothing is scanned yet.
  int Prepare(const ScanRunOptions& options);

  // Runs the scan and its post-scan processing to their end. False when the
  // scan could not start (told on stderr).
  bool Run();

  ScanParameter& scan() { return session_.scan(); }
  const ScanParameter& scan() const { return session_.scan(); }
  FoundFileStore& store() { return store_; }
  const FoundFileStore& store() const { return store_; }
  uint64_t start() const { return start_; }
  uint64_t count() const { return count_; }
  bool interrupted() const { return interrupted_; }
  bool open_failed() const { return open_failed_; }
  // The scan read nothing of its range: every sector failed.
  bool nothing_read() const { return !interrupted_ && session_.nothing_read(); }
  // The post-scan processing ran (the scan ended normally) and how long it
  // and the scan before it took, in seconds.
  bool post_scan_ran() const { return session_.post_scan_ran(); }
  double scan_seconds() const { return session_.scan_seconds(); }
  double post_scan_seconds() const { return session_.post_scan_seconds(); }
  // Saving the scan data was answered yes and failed.
  bool save_failed() const;

 private:
  ScanRunOptions options_;
  uint64_t start_ = 0, count_ = 0, device_sectors_ = 0;
  FoundFileStore store_;  // before the session, which writes into it
  app::ScanSession session_{store_};
  std::unique_ptr<ScanPrompt> prompt_;
  std::string scan_data_file_;
  bool interrupted_ = false;
  bool open_failed_ = false;
};

}  // namespace trovium::cli
