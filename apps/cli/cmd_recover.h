#pragma once
// `trovium-cli recover SOURCE --out DIR ...`: lists the source like `ls`
// (with --scan: runs one deep scan and takes the volumes its post-scan
// processing made, "找到的文件" among them), checks the files the options
// select and exports them with the export engine into DIR, then prints the
// summary.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace trovium::cli {

struct RecoverOptions {
  std::string source;
  std::string out;
  uint64_t offset = 0;  // the source read as if it began at this sector
  bool deleted_only = false;
  bool existing_only = false;
  std::optional<unsigned> volume;   // as numbered by `ls` (its "index")
  std::vector<std::string> paths;   // globs on the path inside the volume
  bool ignore_case = false;         // the globs match regardless of case
  std::string overwrite;  // ask, overwrite or skip; empty: ask on a terminal, else skip
  std::string on_read_error = "keep";
  bool yes = false;
  bool no = false;
  bool json = false;  // the summary as JSON on stdout
  std::string report;  // the report's file; empty: report.json beside the recovered files
  // --scan: a deep scan in place of the listing, with the scan's options.
  bool scan = false;
  int mode = 1;
  std::string video;  // --video
  uint64_t start = 0;
  uint64_t count = 0;  // 0: up to the end
};

CLI::App* AddRecoverCommand(CLI::App& app, RecoverOptions& options);
int RunRecoverCommand(const RecoverOptions& options);

}  // namespace trovium::cli
