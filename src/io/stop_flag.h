#pragma once
// The control word that long work polls: the deep scan's ScanState, and the
// flag the readers and rebuilders are given. Only "stopped" means stop.

#include <atomic>

namespace trovium {

inline constexpr int kScanRunning = 0;
inline constexpr int kScanStopped = 2;   // the user asked to stop
inline constexpr int kScanFinished = 3;  // the reader read the last chunk

// True when the word is given and says stop; a null word never stops.
inline bool StopRequested(const std::atomic<int>* state) {
  return state != nullptr && state->load(std::memory_order_relaxed) == kScanStopped;
}

}  // namespace trovium
