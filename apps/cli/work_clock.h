#pragma once
// The time an export has been working, without the time it stood waiting for
// an answer, and the remaining time estimated from it.

#include <chrono>
#include <cstdint>
#include <optional>

namespace trovium::cli {

using SteadyTime = std::chrono::steady_clock::time_point;

// A stopwatch that leaves out its pauses. A second Pause while paused, or a
// Resume without a pause, changes nothing.
class WorkClock {
 public:
  explicit WorkClock(SteadyTime start) : start_(start) {}
  void Pause(SteadyTime now);
  void Resume(SteadyTime now);
  bool paused() const { return paused_; }
  // Seconds worked up to now; while paused, up to the pause.
  double WorkedSeconds(SteadyTime now) const;

 private:
  SteadyTime start_;
  SteadyTime pause_start_{};
  std::chrono::steady_clock::duration paused_for_{};
  bool paused_ = false;
};

// Seconds still needed for total_bytes at the rate of copied_bytes in
// worked_seconds; nothing while the rate is not known yet (nothing copied,
// under half a second worked) or nothing is left.
std::optional<uint64_t> RemainingSeconds(uint64_t copied_bytes, uint64_t total_bytes, double worked_seconds);

}  // namespace trovium::cli
