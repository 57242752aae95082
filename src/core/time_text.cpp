/*
 * Packs a local date-time into the 32-bit PackedTime, turns it back into seconds since 1970 with
 * mktime, and formats it as text. PackTime does all the range forcing. TimeToPacked and
 * PackedToUnix go through the C library's local time zone, so their results depend on the
 * process's zone setting. FormatPackedTime reads the fields straight from the bits, with no
 * checks.
 */
#include "core/time_text.h"

#include <ctime>
#include <limits>

namespace trovium {
namespace {

uint32_t Clamp(int value, int low, int high) {
  if (value < low) return static_cast<uint32_t>(low);
  if (value > high) return static_cast<uint32_t>(high);
  return static_cast<uint32_t>(value);
}

// Zero-padded decimal without the C library's locale.
void AppendNumber(std::string& out, uint32_t value, int width) {
  // Ten places hold every uint32_t, whose largest value has ten digits.
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && n < 10);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += digits[--n];
}

}  // namespace

PackedTime PackTime(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1900) year = 1900;
  // 256 is a multiple of 64, so taking year % 256 first gives the same result. Example: 2024 % 256
  // = 232, +4 = 236, % 64 = 44, which is 2024 - 1980. For 1980 the field is (188 + 4) % 64 = 0.
  uint32_t y = (static_cast<uint32_t>(year % 256) + 4) % 64;
  uint32_t mo = (month >= 1 && month <= 12) ? static_cast<uint32_t>(month) : 1;
  uint32_t d = (day >= 1 && day <= 31) ? static_cast<uint32_t>(day) : 1;
  uint32_t h = Clamp(hour, 0, 23);
  uint32_t mi = Clamp(minute, 0, 59);
  uint32_t s = Clamp(second, 0, 59);
  // The fields are 6, 4, 5, 5, 6 and 6 bits wide, and the checks above keep each value within its
  // width.
  return (y << 26) | (mo << 22) | (d << 17) | (h << 12) | (mi << 6) | s;
}

PackedTime TimeToPacked(int64_t seconds_since_1970) {
  std::tm local {};
  bool converted = false;
  // The range check keeps a value from being narrowed where time_t is smaller than 64 bits.
  // localtime_r fills a caller-owned tm, so threads do not share a result.
  if (seconds_since_1970 >= std::numeric_limits<std::time_t>::min() &&
      seconds_since_1970 <= std::numeric_limits<std::time_t>::max()) {
    std::time_t t = static_cast<std::time_t>(seconds_since_1970);
    converted = ::localtime_r(&t, &local) != nullptr;
  }
  // All -1 gives year 1900 and month and day 1, with the rest clamped to 0. Year 1900 packs as
  // (108 + 4) % 64 = 48.
  if (!converted) return PackTime(-1, -1, -1, -1, -1, -1);
  // Only the year modulo 256 is kept, so a far-future tm_year is reduced first
  // instead of overflowing when 1900 is added.
  int year = local.tm_year >= 0 ? 1900 + local.tm_year % 256 : 1899;
  return PackTime(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec);
}

// Hands the fields to mktime, then checks that year, month and day came back unchanged. mktime
// normalizes out-of-range fields, so April 31 comes back as May 1 and is rejected.
std::optional<int64_t> PackedToUnix(PackedTime t) {
  if (t == 0) return std::nullopt;
  std::tm local {};
  // The year field counts from 1980, and tm_year counts from 1900.
  local.tm_year = static_cast<int>(t >> 26) + 1980 - 1900;
  local.tm_mon = static_cast<int>((t >> 22) & 0xF) - 1;
  local.tm_mday = static_cast<int>((t >> 17) & 0x1F);
  local.tm_hour = static_cast<int>((t >> 12) & 0x1F);
  local.tm_min = static_cast<int>((t >> 6) & 0x3F);
  local.tm_sec = static_cast<int>(t & 0x3F);
  local.tm_isdst = -1;  // the C library knows whether summer time applied then
  const int year = local.tm_year, month = local.tm_mon, day = local.tm_mday;
  const std::time_t seconds = std::mktime(&local);
  // mktime carries an impossible day into the next month: that is no time of this file's.
  if (seconds == static_cast<std::time_t>(-1) || local.tm_year != year || local.tm_mon != month ||
      local.tm_mday != day)
    return std::nullopt;
  return static_cast<int64_t>(seconds);
}

std::string FormatPackedTime(PackedTime t) {
  if (t == 0) return "1900-01-01  00:00";
  std::string out;
  // Width 1 prints every digit of the year. The field is at most 63, so the year runs up to 2043.
  AppendNumber(out, (t >> 26) + 1980, 1);
  out += '-';
  AppendNumber(out, (t >> 22) & 0xF, 2);
  out += '-';
  AppendNumber(out, (t >> 17) & 0x1F, 2);
  out += "  ";
  AppendNumber(out, (t >> 12) & 0x1F, 2);
  out += ':';
  AppendNumber(out, (t >> 6) & 0x3F, 2);
  out += ':';
  AppendNumber(out, t & 0x3F, 2);
  return out;
}

}  // namespace trovium
