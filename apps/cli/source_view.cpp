#include "source_view.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "platform/source_file.h"

namespace trovium::cli {

CLI::Option* AddOffsetOption(CLI::App& cmd, uint64_t& offset) {
  return cmd.add_option("--offset", offset,
                        "read the source as if it began at this sector (512 bytes each), as the partition that "
                        "starts there: a boot sector found by `sectors` or a start shown by mmls; every LBA "
                        "printed counts from it (default: 0)")
      ->type_name("SECTORS");
}

int OpenCommandSource(const std::string& path, uint64_t offset, CSectorSource& source) {
  platform::SourceOpenResult why;
  if (!OpenImageView(path, offset, source, &why)) {
    std::cerr << "trovium-cli: " << platform::DescribeOpenError(why, path) << "\n";
    return 1;
  }
  if (source.hasSectors) return 0;
  const uint64_t whole = source.imageBytes / kSectorBytes;
  CloseSource(source);
  if (offset == 0 || whole == 0) {
    std::cerr << "trovium-cli: " << path << " holds no whole sector\n";
  } else {
    std::cerr << "trovium-cli: the offset " << offset << " lies at or past the end of " << path
              << ", which has only " << whole << " sectors\n";
  }
  return 1;
}

}  // namespace trovium::cli
