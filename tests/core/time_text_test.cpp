#include "core/time_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace trovium {
namespace {

TEST(TimeText, FormatPackedTime) {
  struct Case { PackedTime t; const char* text; } cases[] = {
      {0, "1900-01-01  00:00"},
      {PackTime(2023, 7, 4, 9, 5, 3), "2023-07-04  09:05:03"},
      {PackTime(1980, 1, 1, 0, 0, 1), "1980-01-01  00:00:01"},
      {PackTime(2043, 12, 31, 23, 59, 59), "2043-12-31  23:59:59"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatPackedTime(c.t), c.text) << c.t;
}

TEST(TimeText, PackTimeForcesEveryFieldIntoItsRange) {
  struct Case { int y, mo, d, h, mi, s; const char* text; } cases[] = {
      {2020, 13, 32, 24, 60, 60, "2020-01-01  23:59:59"},
      {2020, 0, 0, 0, 0, 0, "2020-01-01  00:00:00"},
      // Negative parts must not run into the fields above them.
      {2020, 6, 15, -1, -1, -1, "2020-06-15  00:00:00"},
      {2020, -1, -1, 12, 30, 30, "2020-01-01  12:30:30"},
      // Six bits of year: 2044 wraps to 1980, years before 1900 count as 1900.
      {2044, 2, 3, 4, 5, 6, "1980-02-03  04:05:06"},
      {1700, 5, 5, 5, 5, 5, "2028-05-05  05:05:05"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatPackedTime(PackTime(c.y, c.mo, c.d, c.h, c.mi, c.s)), c.text) << c.text;
  }
}

TEST(TimeText, TimeToPackedUsesLocalTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(FormatPackedTime(TimeToPacked(1700000000)), "2023-11-14  22:13:20");
  ::setenv("TZ", "Asia/Shanghai", 1);
  ::tzset();
  EXPECT_EQ(FormatPackedTime(TimeToPacked(1700000000)), "2023-11-15  06:13:20");
}

TEST(TimeText, UnconvertibleTimeStaysInsideTheFields) {
  // Nothing converts: every part reads -1. Clamped, that is 1900 (wrapped to
  // 2028) January 1st at midnight; unclamped, -1 hours would set every bit.
  PackedTime t = TimeToPacked(std::numeric_limits<int64_t>::max());
  EXPECT_EQ(t, PackTime(1900, 1, 1, 0, 0, 0));
  EXPECT_EQ(FormatPackedTime(t), "2028-01-01  00:00:00");
}

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_) ::setenv("TZ", old_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(TimeText, PackedToUnixGivesBackTheSecondTimeToPackedTook) {
  // Zones ahead of and behind UTC, one with summer time (POSIX rules, no
  // time zone files needed); times at both ends of the packed years, odd
  // seconds, and dates in and out of summer time.
  const char* zones[] = {"UTC", "CST-8", "EST5EDT,M3.2.0,M11.1.0"};
  const int64_t times[] = {
      315550800,   // 1980-01-01 05:00:00 UTC: midnight or later in all three zones
      1615479721,  // 2021-03-11 16:22:01
      1689000000,  // 2023-07-10 14:40:00, summer time in EST5EDT
      1700000001,  // 2023-11-14 22:13:21
      1796922533,  // 2026-12-10 17:08:53
      2335000000,  // 2043-12-29 11:06:40
  };
  for (const char* zone : zones) {
    ScopedTimeZone tz(zone);
    for (int64_t t : times) {
      const PackedTime packed = TimeToPacked(t);
      EXPECT_EQ(PackedToUnix(packed), std::optional<int64_t>(t)) << zone << " " << FormatPackedTime(packed);
    }
  }
}

TEST(TimeText, PackedToUnixReadsLocalTimeAndRefusesWhatIsNoTime) {
  ScopedTimeZone tz("CST-8");
  // A FAT date and time as stored: local, so 8 hours ahead of UTC here.
  EXPECT_EQ(PackedToUnix(PackTime(2021, 3, 12, 0, 22, 0)), std::optional<int64_t>(1615479720));
  EXPECT_EQ(PackedToUnix(PackTime(2024, 2, 29, 0, 0, 0)), std::optional<int64_t>(1709136000));
  EXPECT_EQ(PackedToUnix(0), std::nullopt);
  EXPECT_EQ(PackedToUnix(PackTime(2023, 2, 30, 12, 0, 0)), std::nullopt);  // a day February lacks
  EXPECT_EQ(PackedToUnix(PackTime(2023, 4, 31, 12, 0, 0)), std::nullopt);
}

}  // namespace
}  // namespace trovium
