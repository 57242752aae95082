#pragma once
// `trovium-cli sectors SOURCE [--offset SECTORS] [--json]`: which file-system
// structures lie on which sectors of a device or image.

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

namespace trovium::cli {

struct SectorsOptions {
  std::string source;
  uint64_t offset = 0;  // the source read as if it began at this sector
  bool json = false;
};

// Registers the subcommand; returns it so main can tell whether it was chosen.
CLI::App* AddSectorsCommand(CLI::App& app, SectorsOptions& options);

// Runs it; the process exit code.
int RunSectorsCommand(const SectorsOptions& options);

}  // namespace trovium::cli
