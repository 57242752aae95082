#pragma once
// The filter of the results browser: a size range, a name test (plain
// keywords and "*.ext" patterns) and creation / modification time ranges.
// Applying it marks the records that pass with kFlagFilterPass, and each
// directory that leads to one.

#include <cstdint>
#include <string>
#include <vector>

#include "store/volume_record.h"

namespace trovium {

inline constexpr PackedTime kFilterFirstTime = 0x420000;  // 1980-01-01 00:00:00

struct FileFilter {
  uint64_t min_size = 0;                          // bytes, inclusive
  uint64_t max_size = (0x8000000ull + 1) * 1024 - 1;  // bytes, inclusive (128 GiB in KiB steps)
  PackedTime ctime_from = kFilterFirstTime, ctime_to = UINT32_MAX;
  PackedTime mtime_from = kFilterFirstTime, mtime_to = UINT32_MAX;
  std::vector<std::string> extensions;  // ".jpg": the name ends with it
  std::vector<std::string> keywords;    // the name holds it
};

// The size range of settings kept in KiB: a file passes when its size in
// whole KiB lies in [min_kib, max_kib], so a maximum of 1 lets 2047 bytes pass.
void SetSizeRangeKib(FileFilter& f, uint32_t min_kib, uint32_t max_kib);

enum class NameTextError { kNone, kBar, kWildcard };

// The text of a NameTextError, as shown to the user.
const char* NameTextErrorText(NameTextError e);

// Checks the name text and, when it is accepted, splits it at ';' into
// extension patterns ("*.ext", kept as ".ext") and plain keywords. A '|' or a
// '*' or '.' outside "*." is refused and leaves the filter as it was.
NameTextError SetNameKeywords(FileFilter& f, const std::string& text);

// Whether a file passes: size, name, then times. Names are compared ignoring
// ASCII case. A record without creation time passes the time test (carved
// files have none) but is held to the name test like any other.
bool PassesFilter(const FileRecord& r, const FileFilter& f);

// Tests every file of the volume and gives each directory kFlagFilterPass
// exactly when some file below it passed. True when the root ends with it.
bool ApplyFilter(VolumeRecord& v, const FileFilter& f);

}  // namespace trovium
