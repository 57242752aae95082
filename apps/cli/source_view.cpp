/*
 * Adds the --offset and --mode options to CLI11 commands. It also opens a command's source as the
 * view from a sector offset, telling why on stderr when that fails. OpenCommandSource returns 0
 * with the source left open, or 1 with it closed.
 */
#include "source_view.h"

#include <map>

#include "io/recovery_mode.h"
#include "cli_text.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "platform/source_file.h"

namespace trovium::cli {

CLI::Option* AddOffsetOption(CLI::App& cmd, uint64_t& offset) {
  return cmd.add_option("--offset", offset, Say(txt::kHelpOffset))
      ->type_name("SECTORS");
}

CLI::Option* AddModeOption(CLI::App& cmd, int& mode) {
  // CheckedTransformer with ignore_case maps "Deleted" to kModeDeleted. It also accepts the mapped
  // values themselves.
  const std::map<std::string, int> modes = {{"all", kModeAll},         {"deleted", kModeDeleted},
                                            {"partition", kModePartition}, {"usb", kModeUsb},
                                            {"recycle", kModeRecycle},    {"disk", kModeDisk}};
  return cmd.add_option("--mode", mode, Say(txt::kHelpMode))
      ->transform(CLI::CheckedTransformer(modes, CLI::ignore_case))
      ->option_text("MODE");
}

int OpenCommandSource(const std::string& path, uint64_t offset, CSectorSource& source) {
  platform::SourceOpenResult why;
  if (!OpenImageView(path, offset, source, &why)) {
    std::cerr << "trovium-cli: " << OpenErrorText(why, path) << "\n";
    return 1;
  }
  // hasSectors false means the view opened but holds no whole sector.
  if (source.hasSectors) return 0;
  // The whole-sector count is taken before closing, for the message.
  const uint64_t whole = source.imageBytes / kSectorBytes;
  CloseSource(source);
  // With a 100-sector image and offset 150, the offset-past-end message names 100. With offset 0,
  // or under one sector in all, there is no whole sector.
  if (offset == 0 || whole == 0) {
    std::cerr << "trovium-cli: " << Say(txt::kNoWholeSector, path) << "\n";
  } else {
    std::cerr << "trovium-cli: " << Say(txt::kOffsetPastEnd, offset, path, whole) << "\n";
  }
  return 1;
}

}  // namespace trovium::cli
