#pragma once
// The counts a listing reports as it adds records, by record state.

#include <cstdint>

#include "io/progress.h"
#include "store/file_record.h"

namespace trovium {

inline void CountListed(FsListProgress& counts, uint16_t state) {
  switch (state) {
    case kStateDeletedFile: ++counts.deletedFiles; break;
    case kStateFile: ++counts.existingFiles; break;
    case kStateDeletedDir: ++counts.deletedDirs; break;
    default: ++counts.existingDirs; break;
  }
}

}  // namespace trovium
