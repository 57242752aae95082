#pragma once
// The recovery modes the user chooses between; they decide what is read and
// which devices are offered.

#include <cstdint>

namespace trovium {

enum RecoveryMode : int32_t {
  kModeAll = 1,       // deep scan of anything
  kModeDeleted = 2,   // deleted files of a partition
  kModePartition = 3, // whole partition
  kModeUsb = 4,       // USB sticks and memory cards
  kModeRecycle = 5,   // emptied recycle bin
  kModeDisk = 6,      // whole physical disk
};

// Modes 2 and 5 read only the free space and lock some options.
inline bool IsFreeSpaceMode(int32_t mode) { return mode == kModeDeleted || mode == kModeRecycle; }

}  // namespace trovium
