// The remaining time of recover's progress line: the rate comes from the
// time worked, and the time a question stood waiting is left out.

#include "cli/work_clock.h"

#include <gtest/gtest.h>

#include <cstring>

#include "cli/progress_line.h"

namespace trovium::cli {
namespace {

using std::chrono::seconds;

TEST(WorkClock, RemainingSecondsFromTheRateSoFar) {
  struct Case {
    uint64_t copied, total;
    double worked;
    std::optional<uint64_t> left;
  } cases[] = {
      {0, 100, 10.0, std::nullopt},             // nothing copied: no rate yet
      {50, 100, 0.2, std::nullopt},             // too early to tell
      {100, 100, 10.0, std::nullopt},           // nothing left
      {4 << 20, 8 << 20, 4.0, 4},               // 1 MiB/s, 4 MiB to go
      {1 << 20, 11 << 20, 2.0, 20},             // 0.5 MiB/s, 10 MiB to go
      {1, uint64_t{1} << 62, 1.0, UINT32_MAX},  // beyond the display: held at its largest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.copied << " of " << c.total << " in " << c.worked << " s");
    EXPECT_EQ(RemainingSeconds(c.copied, c.total, c.worked), c.left);
  }
}

TEST(WorkClock, TheTimeAQuestionWaitsIsNotWorked) {
  const SteadyTime t0{};
  WorkClock clock(t0);
  clock.Pause(t0 + seconds(2));
  EXPECT_DOUBLE_EQ(clock.WorkedSeconds(t0 + seconds(5)), 2.0);  // the clock stands while paused
  clock.Pause(t0 + seconds(6));                                  // already paused: the first pause counts
  clock.Resume(t0 + seconds(12));
  clock.Resume(t0 + seconds(13));                                // not paused: nothing changes
  EXPECT_DOUBLE_EQ(clock.WorkedSeconds(t0 + seconds(14)), 4.0);
  clock.Pause(t0 + seconds(15));
  clock.Resume(t0 + seconds(16));
  EXPECT_DOUBLE_EQ(clock.WorkedSeconds(t0 + seconds(17)), 6.0);

  // 4 MiB of 8 MiB copied in the 4 s worked: 4 s remain, not the 14 s the wall clock would give.
  ExportCopyProgress p{};
  p.total_files = 16;
  p.files_done = 3;
  p.total_bytes = 8 << 20;
  p.copied_bytes = 4 << 20;
  std::strcpy(p.current_name, "a.txt");
  WorkClock copy(t0);
  copy.Pause(t0 + seconds(2));
  copy.Resume(t0 + seconds(12));
  EXPECT_EQ(ProgressText(p, copy.WorkedSeconds(t0 + seconds(14))),
            "3/16 files  4.0/8.0 MB  remaining 00:00:04  a.txt");
}

}  // namespace
}  // namespace trovium::cli
