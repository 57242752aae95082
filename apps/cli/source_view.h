#pragma once
// The source of a reading command, opened as it is or, with --offset, as the
// view that starts at a sector of it: the partition that starts there, read
// as if its own device had been opened. Every LBA the command prints counts
// from the view's start.

#include <cstdint>
#include <string>

#include "io/sector_source.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace trovium::cli {

// Adds --offset SECTORS to a command.
CLI::Option* AddOffsetOption(CLI::App& cmd, uint64_t& offset);

// Adds --mode MODE to a scanning command: a recovery mode by name (all,
// deleted, partition, usb, recycle, disk, any case) or by number.
CLI::Option* AddModeOption(CLI::App& cmd, int& mode);

// Opens path read-only as the view from sector `offset` on. 0 with the source
// open; otherwise the exit code (1), the reason told on stderr: the source
// cannot be opened, holds no whole sector, or ends at or before the offset.
int OpenCommandSource(const std::string& path, uint64_t offset, CSectorSource& source);

}  // namespace trovium::cli
