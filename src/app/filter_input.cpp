/*
 * Turns the search dialog's text and date fields into a FileFilter, and a filter back into the
 * dialog's texts. The size edits hold whole KiB as decimal text: FilterSizeTextAccepted bounds
 * what may be typed, FilterSizeKib reads it, and FilterMinKib and FilterMaxKib convert a filter's
 * byte range back for display. ApplyFilterInput works on a copy of the current filter; at the
 * first refused check it returns the copy unchanged together with an error text.
 */
#include "app/filter_input.h"

#include <cstdio>

namespace trovium::app {
namespace {

constexpr uint32_t kKibPerMib = 1024;
constexpr uint32_t kKibPerGib = 1048576;

}  // namespace

// Digits are checked before length, so any non-digit refuses the text whatever its size. The
// largest accepted value is 139999999, which fits in uint32_t. For example, 140000000 is refused
// because its second digit, 4, exceeds 3.
bool FilterSizeTextAccepted(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  if (text.size() >= 10) return false;
  if (text.size() == 9) {
    if (text[0] != '0' && text[0] != '1') return false;
    if (text[0] == '1' && text[1] > '3') return false;
  }
  return true;
}

uint32_t FilterSizeKib(std::string_view text) {
  uint32_t value = 0;
  for (char c : text) value = value * 10 + static_cast<uint32_t>(c - '0');  // < 10 digits: no overflow
  return value;
}

// Boundaries as written: 1024 gives "1024(KB)", 1025 gives "1.00(MB)", 1048576 still gives
// "1024.00(MB)", and only 1048577 switches to "1.00(GB)".
std::string FilterSizeEcho(uint32_t kib) {
  char buf[48];
  if (kib > kKibPerGib)
    std::snprintf(buf, sizeof buf, "%.2f(GB)", static_cast<double>(kib) / kKibPerGib);
  else if (kib < 1025)
    std::snprintf(buf, sizeof buf, "%u(KB)", kib);
  else
    std::snprintf(buf, sizeof buf, "%.2f(MB)", static_cast<double>(kib) / kKibPerMib);
  return buf;
}

// Keywords come first, then each extension with '*' put before it; for example, keyword a and
// extension .jpg give "a;*.jpg".
std::string FilterNameText(const FileFilter& filter) {
  std::string text;
  auto add = [&text](const std::string& entry) {
    if (!text.empty()) text += ';';
    text += entry;
  };
  for (const std::string& k : filter.keywords) add(k);
  for (const std::string& e : filter.extensions) add("*" + e);
  return text;
}

// Rounds down to whole KiB and clamps at UINT32_MAX; for example, 2047 bytes shows as 1.
uint32_t FilterMinKib(const FileFilter& filter) {
  const uint64_t kib = filter.min_size >> 10;
  return kib > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(kib);
}

// A maximum of 2047 bytes, the last byte of KiB 1, shows as 1. UINT64_MAX is shifted directly,
// because adding 1 to it would wrap to 0 and the subtraction would underflow.
uint32_t FilterMaxKib(const FileFilter& filter) {
  // The maximum is kept as the last byte of its KiB.
  const uint64_t kib = filter.max_size == UINT64_MAX ? (UINT64_MAX >> 10) : ((filter.max_size + 1) >> 10) - 1;
  return kib > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(kib);
}

// The year is counted from 1980 above bit 26, the month sits in bits 22 to 25 and the day in bits
// 17 to 21. Zero, and any time PackedToUnix rejects, gives no day.
std::optional<CalendarDay> PackedDay(PackedTime t) {
  if (t == 0 || !PackedToUnix(t)) return std::nullopt;
  return CalendarDay{static_cast<int>(t >> 26) + 1980, static_cast<int>((t >> 22) & 0xF),
                     static_cast<int>((t >> 17) & 0x1F)};
}

PackedTime DayStart(const CalendarDay& d) { return PackTime(d.year, d.month, d.day, 0, 0, 0); }

PackedTime DayEnd(const CalendarDay& d) { return PackTime(d.year, d.month, d.day, 23, 59, 59); }

// The keyword text is tried first, on the copy. Every later refusal restores current as well, so
// the caller gets either the fully updated filter or the original one.
FilterOutcome ApplyFilterInput(const FileFilter& current, const FilterInput& input) {
  FilterOutcome out;
  out.filter = current;
  // The store's own rules for the name text; a refusal leaves the filter as it was.
  const NameTextError name = SetNameKeywords(out.filter, input.name_text);
  if (name != NameTextError::kNone) {
    out.error = NameTextErrorText(name);
    out.filter = current;
    return out;
  }
  if (!FilterSizeTextAccepted(input.min_text) || !FilterSizeTextAccepted(input.max_text)) {
    out.error = kFilterSizeTypingText;
    out.filter = current;
    return out;
  }
  const uint32_t min_kib = FilterSizeKib(input.min_text);
  const uint32_t max_kib = FilterSizeKib(input.max_text);
  // Checked in this order, stopping at the first refusal. A from value equal to its to value
  // passes.
  const struct {
    bool refused;
    const char* text;
  } checks[] = {
      {max_kib < min_kib, kFilterSizeOrderText},
      {input.ctime_from > input.ctime_to, kFilterCreationOrderText},
      {input.mtime_from > input.mtime_to, kFilterModificationOrderText},
      {input.atime_from > input.atime_to, kFilterAccessOrderText},
  };
  for (const auto& check : checks) {
    if (check.refused) {
      out.error = check.text;
      out.filter = current;
      return out;
    }
  }
  // Applied only after every check has passed. The access range is validated above but never
  // stored in the filter.
  SetSizeRangeKib(out.filter, min_kib, max_kib);
  out.filter.ctime_from = input.ctime_from;
  out.filter.ctime_to = input.ctime_to;
  out.filter.mtime_from = input.mtime_from;
  out.filter.mtime_to = input.mtime_to;
  return out;
}

}  // namespace trovium::app
