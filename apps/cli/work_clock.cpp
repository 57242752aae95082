/*
 * Measures working time as elapsed time minus the paused spans, frozen at the pause start while
 * paused.
 */
#include "work_clock.h"

#include <limits>

namespace trovium::cli {

void WorkClock::Pause(SteadyTime now) {
  if (paused_) return;
  paused_ = true;
  pause_start_ = now;
}

void WorkClock::Resume(SteadyTime now) {
  if (!paused_) return;
  paused_ = false;
  // The guard keeps a clock that went backwards from adding a negative span.
  if (now > pause_start_) paused_for_ += now - pause_start_;
}

double WorkClock::WorkedSeconds(SteadyTime now) const {
  const SteadyTime until = paused_ ? pause_start_ : now;
  const auto worked = until - start_ - paused_for_;
  // A negative result, from a now before start, gives 0.
  return worked.count() > 0 ? std::chrono::duration<double>(worked).count() : 0.0;
}

std::optional<uint64_t> RemainingSeconds(uint64_t copied_bytes, uint64_t total_bytes, double worked_seconds) {
  if (copied_bytes == 0 || worked_seconds < 0.5 || total_bytes <= copied_bytes) return std::nullopt;
  // For 100 copied of 400 in 10 s: 300 × 10 / 100 = 30 seconds.
  const double left = static_cast<double>(total_bytes - copied_bytes) * worked_seconds /
                      static_cast<double>(copied_bytes);
  // Estimates at or above the uint32 maximum are capped there.
  if (left >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint64_t>(left);
}

}  // namespace trovium::cli
