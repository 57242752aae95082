#pragma once
// `trovium-cli scan SOURCE [--offset SECTORS] [--mode 1..6] [--start LBA
// --count N] [--json FILE] [--yes|--no] [--save-scan yes|no] [--reuse-scan
// yes|no] [--scan-data FILE]`: a deep scan of a device or image, with the
// scan's counters and, as JSON, every hit in chunk order; with a range, only
// the hits that start inside it. The scan can be saved when it ends and
// reused by the next scan of the same source.

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

namespace trovium::cli {

struct ScanOptions {
  std::string source;
  uint64_t offset = 0;  // the source read as if it began at this sector
  int mode = 1;
  std::string video;  // --video
  uint64_t start = 0;
  uint64_t count = 0;  // 0: up to the end
  std::string json_file;
  bool yes = false;
  bool no = false;
  std::string save_scan;   // "yes", "no" or "" (ask)
  std::string reuse_scan;  // likewise
  std::string scan_data;   // the scan-data file; "" for the state folder's
};

CLI::App* AddScanCommand(CLI::App& app, ScanOptions& options);

// Runs it; the process exit code (130 after Ctrl-C).
int RunScanCommand(const ScanOptions& options);

}  // namespace trovium::cli
