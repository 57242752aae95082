/*
 * Turns the text of `ls`'s selection options into a view kind, a sort key and a store filter.
 * ReadLsSelect resets its output, reads the view and the sort, and builds a FileFilter only when
 * some filter option is given. The size and time parsers fill that filter's bounds. The first
 * refused value ends the read with its message in `error`. The one range of --after and --before
 * bounds both creation and modification times.
 */
#include "ls_filter.h"

#include <cstdio>

#include "cli_text.h"

namespace trovium::cli {

// Reads leading decimal digits, then at most one unit letter as the very last character; "4K"
// gives 4 << 10 = 4096.
bool ParseByteSize(const std::string& text, uint64_t& bytes) {
  size_t at = 0;
  uint64_t value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
    // Refuses the next digit before value * 10 + digit could pass UINT64_MAX, so
    // "18446744073709551616" is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
    ++at;
  }
  if (at == 0) return false;
  int shift = 0;
  // Exactly one character after the digits must be a unit; "4KB" leaves two and is refused below.
  if (at + 1 == text.size()) {
    switch (text[at]) {
      case 'k': case 'K': shift = 10; break;
      case 'm': case 'M': shift = 20; break;
      case 'g': case 'G': shift = 30; break;
      case 't': case 'T': shift = 40; break;
      default: return false;
    }
  } else if (at != text.size()) {
    return false;
  }
  // Checked before shifting so that no high bits are lost: "16777216T" would need 2^64 bytes and
  // is refused.
  if (shift && value > (UINT64_MAX >> shift)) return false;
  bytes = value << shift;
  return true;
}

bool ParsePackedTime(const std::string& text, bool end_of_day, PackedTime& t) {
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char sep = 0;
  int used = 0;
  // The exact length and the %n count both matter: the whole text has to be consumed, so trailing
  // characters are refused.
  const bool date_only = text.size() == 10 && std::sscanf(text.c_str(), "%4u-%2u-%2u%n", &y, &mo, &d, &used) == 3 &&
                         used == 10;
  const bool full = !date_only && text.size() == 19 &&
                    std::sscanf(text.c_str(), "%4u-%2u-%2u%c%2u:%2u:%2u%n", &y, &mo, &d, &sep, &h, &mi, &s, &used) ==
                        7 &&
                    used == 19 && (sep == 'T' || sep == ' ');
  if (!date_only && !full) return false;
  // As an upper bound a bare date covers its whole day: "2024-03-01" packs as 23:59:59.
  if (date_only && end_of_day) h = 23, mi = 59, s = 59;
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The leap day is added only for February; 2000 is leap by the 400 rule.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (y < 1980 || y > 2043 || mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] + (mo == 2 && leap) || h > 23 ||
      mi > 59 || s > 59)
    return false;
  t = PackTime(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d), static_cast<int>(h),
               static_cast<int>(mi), static_cast<int>(s));
  return true;
}

bool ParseSortOrder(const std::string& text, SortKey& key, bool& ascending) {
  const size_t comma = text.find(',');
  const std::string name = text.substr(0, comma);
  // With no comma the direction is ascending: "size,desc" sorts by size descending, while
  // "size,up" is refused.
  const std::string dir = comma == std::string::npos ? "asc" : text.substr(comma + 1);
  if (dir != "asc" && dir != "desc") return false;
  if (name == "name") key = kSortByName;
  else if (name == "size") key = kSortBySize;
  else if (name == "ctime") key = kSortByCtime;
  else if (name == "mtime") key = kSortByMtime;
  else if (name == "none") key = kSortNone;
  else return false;
  ascending = dir == "asc";
  return true;
}

bool ReadLsSelect(const LsSelectText& text, LsSelect& out, std::string& error) {
  out = LsSelect{};
  if (text.view == "type") out.view = kViewByType;
  else if (text.view == "ctime") out.view = kViewByCtime;
  else if (text.view == "mtime") out.view = kViewByMtime;
  if (!text.sort.empty() && !ParseSortOrder(text.sort, out.sort, out.ascending)) {
    error = Say(txt::kBadSort, text.sort);
    return false;
  }
  // With no filter option `filter` stays empty, so no file is filtered out.
  if (text.name.empty() && text.min_size.empty() && text.max_size.empty() && text.after.empty() &&
      text.before.empty())
    return true;
  // Without a bound the range is open: every size, every time the packed form holds.
  FileFilter f;
  f.min_size = 0;
  f.max_size = UINT64_MAX;
  f.ctime_from = f.mtime_from = 0;
  f.ctime_to = f.mtime_to = UINT32_MAX;
  if (!text.min_size.empty() && !ParseByteSize(text.min_size, f.min_size)) {
    error = Say(txt::kBadSize, text.min_size);
    return false;
  }
  if (!text.max_size.empty() && !ParseByteSize(text.max_size, f.max_size)) {
    error = Say(txt::kBadSize, text.max_size);
    return false;
  }
  if (f.min_size > f.max_size) {
    error = Say(txt::kSizeRangeEmpty);
    return false;
  }
  if (!text.after.empty() && !ParsePackedTime(text.after, false, f.ctime_from)) {
    error = Say(txt::kBadTime, text.after);
    return false;
  }
  // end_of_day is true so that --before still includes the day it names.
  if (!text.before.empty() && !ParsePackedTime(text.before, true, f.ctime_to)) {
    error = Say(txt::kBadTime, text.before);
    return false;
  }
  f.mtime_from = f.ctime_from;
  f.mtime_to = f.ctime_to;
  switch (SetNameKeywords(f, text.name)) {
    case NameTextError::kBar: error = Say(txt::kBadNameBar); return false;
    case NameTextError::kWildcard: error = Say(txt::kBadNameWildcard); return false;
    default: break;
  }
  out.filter = f;
  return true;
}

}  // namespace trovium::cli
