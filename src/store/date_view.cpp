// Where a packed time falls in the time views: the template index of its day.

#include "store/class_views.h"

namespace trovium {

namespace {

uint32_t DaysInMonth(uint32_t year, uint32_t month) {
  static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<uint32_t> DayIndex(PackedTime t) {
  if (t == 0) return std::nullopt;
  const uint32_t year_bits = t >> 26;
  const uint32_t month = (t >> 22) & 15u;
  const uint32_t day = (t >> 17) & 31u;
  // Bits 26-31 reach 2043, the templates stop at 2039: such a day has no
  // directory, and its index would land past the template.
  if (year_bits > kLastTemplateYear - kFirstTemplateYear) return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(kFirstTemplateYear + year_bits, month))
    return std::nullopt;
  return kFirstDayIndex + (year_bits * 12 + (month - 1)) * 31 + (day - 1);
}

uint32_t MonthOfDay(uint32_t day_index) { return kFirstMonthIndex + (day_index - kFirstDayIndex) / 31; }

uint32_t YearOfMonth(uint32_t month_index) { return kFirstTemplateYear + (month_index - kFirstMonthIndex) / 12; }

}  // namespace trovium
