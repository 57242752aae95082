// The search dialog's rules: the size edits while typing and their echo, and
// the OK checks in their order, producing the filter the browser applies.

#include <gtest/gtest.h>

#include "app/filter_input.h"

namespace trovium::app {
namespace {

// Every check passes on this input. The maximum 134217728 is 0x8000000 KiB, the default filter's
// maximum, and the dates run from 1980 to 2026 for all three times.
FilterInput ValidInput() {
  FilterInput in;
  in.min_text = "0";
  in.max_text = "134217728";
  in.ctime_from = DayStart({1980, 1, 1});
  in.ctime_to = DayEnd({2026, 12, 13});
  in.mtime_from = in.ctime_from;
  in.mtime_to = in.ctime_to;
  in.atime_from = in.ctime_from;
  in.atime_to = in.ctime_to;
  return in;
}

TEST(FilterInput, SizeTextWhileTyping) {
  // The cases show the rule: empty text is accepted, and otherwise only digits. Nine digits at
  // most are allowed, so "099999999" passes but the ten zeros do not. The value must stay below
  // 140000000.
  struct Case {
    const char* text;
    bool accepted;
  } cases[] = {
      {"", true},           {"0", true},          {"12345678", true},  {"139999999", true},
      {"140000000", false}, {"099999999", true},  {"199999999", false}, {"200000000", false},
      {"1000000000", false}, {"0000000000", false}, {"12a", false},    {"-1", false},
      {"1.5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FilterSizeTextAccepted(c.text), c.accepted);
  }
}

TEST(FilterInput, SizeEcho) {
  // Up to 1024 the echo is in KB. Above that it is in MB with two decimals up to 1024 MB, then in
  // GB: 1536 / 1024 = 1.50 MB, and 139999999 / 1048576 = 133.51 GB.
  struct Case {
    uint32_t kib;
    const char* echo;
  } cases[] = {
      {0, "0(KB)"},          {1024, "1024(KB)"},     {1025, "1.00(MB)"},       {1536, "1.50(MB)"},
      {1048576, "1024.00(MB)"}, {1048577, "1.00(GB)"}, {139999999, "133.51(GB)"},
  };
  for (const Case& c : cases) EXPECT_EQ(FilterSizeEcho(c.kib), c.echo) << c.kib;
}

TEST(FilterInput, OkChecksInOrder) {
  // Each case edits a valid input and expects an exact message. A pair of faults shows which check
  // runs first, because the earlier check's message is the one returned.
  struct Case {
    const char* name;
    void (*edit)(FilterInput&);
    const char* error;
  } cases[] = {
      {"valid", [](FilterInput&) {}, ""},
      {"extension patterns", [](FilterInput& in) { in.name_text = "*.jpg;*.png"; }, ""},
      {"plain name with dot", [](FilterInput& in) { in.name_text = "photo.jpg"; }, "只支持通配符 *.扩展名"},
      {"bar", [](FilterInput& in) { in.name_text = "a|b"; }, "多个关键字请用';'隔开！"},
      // The keyword text is checked before the sizes.
      {"bar before sizes", [](FilterInput& in) { in.name_text = "a|b"; in.min_text = "5"; in.max_text = "4"; },
       "多个关键字请用';'隔开！"},
      {"max below min", [](FilterInput& in) { in.min_text = "5"; in.max_text = "4"; }, kFilterSizeOrderText},
      {"sizes before creation", [](FilterInput& in) { in.min_text = "5"; in.max_text = "4"; std::swap(in.ctime_from, in.ctime_to); },
       kFilterSizeOrderText},
      {"creation reversed", [](FilterInput& in) { std::swap(in.ctime_from, in.ctime_to); }, kFilterCreationOrderText},
      {"modification reversed", [](FilterInput& in) { std::swap(in.mtime_from, in.mtime_to); },
       kFilterModificationOrderText},
      {"access reversed", [](FilterInput& in) { std::swap(in.atime_from, in.atime_to); }, kFilterAccessOrderText},
      {"same day is a range", [](FilterInput& in) { in.ctime_from = DayStart({2019, 3, 5}); in.ctime_to = DayEnd({2019, 3, 5}); },
       ""},
      {"largest size", [](FilterInput& in) { in.max_text = "139999999"; }, ""},
      {"size over the limit", [](FilterInput& in) { in.max_text = "140000000"; }, kFilterSizeTypingText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileFilter current;
    // The filter starts with the keyword "old", so a refusal can be seen to leave it unchanged.
    ASSERT_EQ(SetNameKeywords(current, "old"), NameTextError::kNone);
    FilterInput in = ValidInput();
    c.edit(in);
    const FilterOutcome out = ApplyFilterInput(current, in);
    EXPECT_EQ(out.error, c.error);
    if (*c.error != '\0') {
      // A refusal leaves the filter as it was.
      EXPECT_EQ(out.filter.keywords, std::vector<std::string>{"old"});
    }
  }
}

TEST(FilterInput, AcceptedInputBecomesTheFilter) {
  FilterInput in = ValidInput();
  in.name_text = "IMG;*.JPG";
  in.min_text = "1";
  in.max_text = "1";
  in.ctime_from = DayStart({2019, 3, 5});
  in.ctime_to = DayEnd({2019, 3, 5});
  // "IMG;*.JPG" splits into the keyword "img" and the extension ".jpg", both lowercased; a minimum
  // of 1 KB becomes 1024 bytes.
  const FilterOutcome out = ApplyFilterInput(FileFilter{}, in);
  ASSERT_EQ(out.error, "");
  const FileFilter& f = out.filter;
  EXPECT_EQ(f.keywords, std::vector<std::string>{"img"});
  EXPECT_EQ(f.extensions, std::vector<std::string>{".jpg"});
  EXPECT_EQ(f.min_size, 1024u);
  EXPECT_EQ(f.max_size, 2047u);  // a maximum of 1 KB lets 2047 bytes pass
  EXPECT_EQ(f.ctime_from, PackTime(2019, 3, 5, 0, 0, 0));
  EXPECT_EQ(f.ctime_to, PackTime(2019, 3, 5, 23, 59, 59));
  EXPECT_EQ(f.mtime_to, in.mtime_to);

  // What the dialog shows for it again.
  EXPECT_EQ(FilterNameText(f), "img;*.jpg");
  EXPECT_EQ(FilterMinKib(f), 1u);
  EXPECT_EQ(FilterMaxKib(f), 1u);
  FileFilter defaults;
  // The default maximum also passes the typing check, so reopening the dialog on a default filter
  // is not refused.
  EXPECT_EQ(FilterMaxKib(defaults), 0x8000000u);
  EXPECT_TRUE(FilterSizeTextAccepted(std::to_string(FilterMaxKib(defaults))));
}

TEST(FilterInput, PackedDays) {
  const std::optional<CalendarDay> d = PackedDay(PackTime(2019, 3, 5, 10, 11, 12));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->year, 2019);
  EXPECT_EQ(d->month, 3);
  EXPECT_EQ(d->day, 5);
  // Zero, the open end and 30 February have no calendar day.
  EXPECT_FALSE(PackedDay(0));
  EXPECT_FALSE(PackedDay(UINT32_MAX));  // the open end of a default filter
  EXPECT_FALSE(PackedDay(PackTime(2019, 2, 30, 0, 0, 0)));
  // A day's end falls before the next day's start, across the year boundary too.
  EXPECT_LT(DayEnd({2019, 3, 5}), DayStart({2019, 3, 6}));
  EXPECT_LT(DayEnd({2019, 12, 31}), DayStart({2020, 1, 1}));
}

}  // namespace
}  // namespace trovium::app
