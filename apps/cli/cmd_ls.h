#pragma once
// `trovium-cli ls SOURCE [--offset SECTORS] [--json] [--deleted|--existing]
// [--path GLOB]... [--ignore-case] [--view type|ctime|mtime] [--name TEXT]
// [--min-size SIZE] [--max-size SIZE] [--after TIME] [--before TIME]
// [--sort KEY[,desc]]`: the volumes of a disk, partition or image and the
// files each one lists, existing and deleted; or those files grouped by type
// or date.

#include <cstdint>
#include <string>
#include <vector>

#include "ls_filter.h"

namespace CLI {
class App;
}

namespace trovium::cli {

struct LsOptions {
  std::string source;
  uint64_t offset = 0;  // the source read as if it began at this sector
  bool json = false;
  bool deleted_only = false;
  bool existing_only = false;
  std::vector<std::string> paths;  // globs on the path inside the volume, as recover's
  bool ignore_case = false;
  LsSelectText select;  // --view, --name, sizes, times, --sort
};

// Registers the subcommand; returns it so main can tell whether it was chosen.
CLI::App* AddLsCommand(CLI::App& app, LsOptions& options);

// Runs it; the process exit code.
int RunLsCommand(const LsOptions& options);

}  // namespace trovium::cli
