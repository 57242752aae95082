#pragma once
// What became of each selected file in an export, and why one failed: the
// words of the recovery report and of the summaries.

#include <cstdint>
#include <string>

namespace trovium {

// Why a file (or a folder) was not written.
enum class ExportFailure : int32_t {
  kNone = 0,
  kReadError,     // source sectors could not be read
  kNoSpace,       // the output drive ran full
  kNameRefused,   // the output file system refused the name, also cleaned
  kClash,         // every numbered name was taken as well
  kFolderFailed,  // its folder could not be created
  kWriteError,    // another write or close error of the output
  kStopped,       // the export was stopped in the middle of the file
  kNoData,        // the record's data could not be located
};

enum class FileOutcome : int32_t {
  kRecovered = 0,
  kGuessed,         // written, from clusters that are a guess
  kUnreliableSize,  // its size lies beyond its volume: written as far as its data goes
  kPartial,         // failed; what was read before the failure was kept
  kSkipped,         // an earlier file was there and the policy kept it
  kFailed,
  kNotAttempted,    // the export stopped (output full) before reaching it
  kZeroFilled,      // written whole, its unreadable sectors as zeros ("zeros" policy)
};

// Stable names for the report ("read_error", "recovered", ...).
const char* ExportFailureName(ExportFailure reason);
const char* FileOutcomeName(FileOutcome outcome);

// The reason as the desktop program's summary says it.
const char* ExportFailureText(ExportFailure reason);

}  // namespace trovium
