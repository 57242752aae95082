#pragma once
// What --path selects in a volume: a file whose path, or a folder above it,
// matches one of the globs (a matching folder takes its whole subtree), and
// the folders leading to what is selected. `ls` shows these and `recover`
// takes them, so that the one shows what the other will take.

#include <cstdint>
#include <string>
#include <vector>

#include "path_glob.h"
#include "store/volume_record.h"

namespace trovium::cli {

enum PathMark : uint8_t {
  kPathOutside = 0,  // not selected, nothing below it selected, or not reached from the root
  kPathOnTheWay = 1,  // a folder with something selected below it
  kPathSelected = 2,  // selected: its path or a folder above it matches (every record, without globs)
};

// One mark per record index of `v` (v.files.size() of them). Depth first from
// the root, each record once, so a damaged tree cannot make it loop.
std::vector<uint8_t> MarkPathSelection(const VolumeRecord& v, const std::vector<PathGlob>& globs);

// The globs of --path, compiled.
std::vector<PathGlob> CompilePathGlobs(const std::vector<std::string>& patterns, bool ignore_case);

}  // namespace trovium::cli
