#pragma once
// The rules of the search dialog without any toolkit: what the size edits
// accept while the user types and how their values are echoed, and how the
// dialog's fields become the results browser's filter on OK. Each check
// answers with the text to show, empty when the input is accepted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/time_text.h"
#include "store/file_filter.h"

namespace trovium::app {

inline constexpr char kFilterSizeTypingText[] = "输入的文件大小不合法!";
inline constexpr char kFilterSizeOrderText[] = "文件起始大小大于最大大小，设置不合法！";
inline constexpr char kFilterCreationOrderText[] = "文件创建起始时间大于结束时间，设置不合法！";
inline constexpr char kFilterModificationOrderText[] = "文件修改起始时间大于结束时间，设置不合法！";
inline constexpr char kFilterAccessOrderText[] = "文件访问起始时间大于结束时间，设置不合法！";

// While typing a size in KB: digits only, fewer than 10 of them, and a
// 9-digit text begins with 0, or with 1 and a second digit of at most 3
// (at most 139999999 KB). Empty text is accepted while typing.
bool FilterSizeTextAccepted(std::string_view text);

// The size of an accepted text (empty counts as 0).
uint32_t FilterSizeKib(std::string_view text);

// The echo under a size edit: above 1048576 KB "%.2f(GB)", below 1025 KB
// "%u(KB)", otherwise "%.2f(MB)".
std::string FilterSizeEcho(uint32_t kib);

// The text of the keyword edit for a filter: its plain keywords, then its
// extension patterns as "*.ext", joined by ';'.
std::string FilterNameText(const FileFilter& filter);

// The size range of a filter in whole KB, as the size edits show it.
uint32_t FilterMinKib(const FileFilter& filter);
uint32_t FilterMaxKib(const FileFilter& filter);

// A calendar day; a packed time gives one only when its month and day exist.
struct CalendarDay {
  int year = 1980, month = 1, day = 1;
};
std::optional<CalendarDay> PackedDay(PackedTime t);
// The first and the last second of a day, packed.
PackedTime DayStart(const CalendarDay& d);
PackedTime DayEnd(const CalendarDay& d);

// What the dialog holds when OK is pressed. Times are packed; each "from" is
// compared with its "to" as they are.
struct FilterInput {
  std::string name_text;
  std::string min_text, max_text;
  PackedTime ctime_from = 0, ctime_to = 0;
  PackedTime mtime_from = 0, mtime_to = 0;
  PackedTime atime_from = 0, atime_to = 0;  // kept by no filter; only checked
};

struct FilterOutcome {
  std::string error;  // empty: accepted
  FileFilter filter;  // the new filter when accepted
};

// The OK checks in the dialog's order: keyword text, sizes, creation,
// modification and access ranges. The first failure is answered.
FilterOutcome ApplyFilterInput(const FileFilter& current, const FilterInput& input);

}  // namespace trovium::app
