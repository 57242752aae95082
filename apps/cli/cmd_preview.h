#pragma once
// `trovium-cli preview SOURCE (--volume N --path P | --scan ... --lba L)`:
// reads one file of the listing (or one file a deep scan found by its
// content) as the desktop program's preview does, and prints what its
// preview pane would show: the text, the archive listing or the hex dump;
// for a picture only its type and size.

#include <cstdint>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace trovium::cli {

struct PreviewOptions {
  std::string source;
  uint64_t offset = 0;  // the source read as if it began at this sector
  std::optional<unsigned> volume;  // as numbered by `ls`
  std::string path;                // inside the volume, as `ls` shows it
  bool scan = false;
  int mode = 1;
  uint64_t start = 0;
  uint64_t count = 0;  // 0: up to the end
  std::optional<uint64_t> lba;  // with --scan: data_lba of a found file
  bool json = false;            // the result as one JSON document on stdout
};

CLI::App* AddPreviewCommand(CLI::App& app, PreviewOptions& options);
int RunPreviewCommand(const PreviewOptions& options);

}  // namespace trovium::cli
