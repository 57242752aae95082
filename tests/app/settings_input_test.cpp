// The scan-settings dialog's rules: the priority edits while typing, their
// size labels, and the OK rules on scan ranges beyond 32 bits.

#include <gtest/gtest.h>

#include "app/settings_input.h"

namespace trovium::app {
namespace {

// Checks the scan-settings dialog's input rules. PriorityTypingError and PriorityLabelText judge a
// priority edit's text while it is typed: they accept values up to the full 64-bit range and label
// them as whole GiB of 512-byte sectors. ApplySettingsInput turns the typed texts and option boxes
// into ScanSettings or an error text. Prepared and Input build the dialog's starting settings and
// what it would show for them.
constexpr uint64_t kTiBSectors = (uint64_t{1} << 40) / 512;

// The priority starts at the range start with size 0, the range a short size text leaves in place.
ScanSettings Prepared(uint64_t start, uint64_t count) {
  ScanSettings s;
  s.ScanRangeStart = start;
  s.ScanRangeCount = count;
  s.PriorityStart = start;
  s.PrioritySize = 0;
  return s;
}

// Each option box starts as OptionShownChecked shows the setting, reached through the option
// table's member pointer, so a test changes only the two texts unless it edits checked.
SettingsInput Input(std::string start, std::string size, const ScanSettings& shown) {
  SettingsInput in;
  in.start_text = std::move(start);
  in.size_text = std::move(size);
  const auto& options = SettingsOptions();
  for (size_t i = 0; i < options.size(); ++i) in.checked[i] = OptionShownChecked(shown.*options[i].field);
  return in;
}

// Labels round down to whole GiB: 2097152 sectors make exactly 1 GiB, 2097151 shows 0, and
// UINT64_MAX shows 8796093022207. One past UINT64_MAX, letters, a sign or a leading space are
// refused, and each edit gives its own message.
TEST(SettingsInput, TypingInPriorityEdits) {
  struct Case {
    const char* text;
    bool accepted;
    const char* label;
  } cases[] = {
      {"", true, "0(GB)"},
      {"123", true, "0(GB)"},
      {"2097151", true, "0(GB)"},
      {"2097152", true, "1(GB)"},
      {"4294967295", true, "2047(GB)"},
      // Beyond 32 bits: the sectors of a 4 TiB disk and more.
      {"4294967296", true, "2048(GB)"},
      {"8589934591", true, "4095(GB)"},
      {"18446744073709551615", true, "8796093022207(GB)"},
      {"18446744073709551616", false, ""},
      {"99999999999999999999", false, ""},
      {"123456789012345678901", false, ""},
      {"12a4", false, ""},
      {"-1", false, ""},
      {" 12", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string start = PriorityTypingError(c.text, PriorityEdit::kStart);
    const std::string size = PriorityTypingError(c.text, PriorityEdit::kSize);
    if (c.accepted) {
      EXPECT_EQ(start, "");
      EXPECT_EQ(size, "");
      EXPECT_EQ(PriorityLabelText(c.text), c.label);
    } else {
      EXPECT_EQ(start, "优先扫描地址输入不合法!");
      EXPECT_EQ(size, "优先扫描范围输入不合法!");
    }
  }
  // 4 TiB in sectors prints as 4096 GiB, a count past 32 bits.
  EXPECT_EQ(SectorGibText(4 * kTiBSectors), "4096(GB)");
}

// The range is 1000000 sectors from 2048, so starts from 2048 to 1001047 are accepted and a size
// may reach the range's end but no further. A text refused while typing gives the range error. A
// four-character size such as 0001 counts, while 0 and 999 do not.
TEST(SettingsInput, PriorityRangeOnOk) {
  const uint64_t s0 = 2048;
  const uint64_t count = 1000000;
  struct Case {
    const char* name;
    std::string start, size;
    std::string error;
    uint64_t prio_start, prio_size;
  } cases[] = {
      // A size text of 3 characters or fewer keeps the prepared range.
      {"start at range start, size 0", std::to_string(s0), "0", "", s0, 0},
      {"size 999 is short text", std::to_string(s0 + 5), "999", "", s0, 0},
      {"whole range", std::to_string(s0), std::to_string(count), "", s0, count},
      {"last sector", std::to_string(s0 + count - 1), "0001", "", s0 + count - 1, 1},
      {"start past the end", std::to_string(s0 + count), "1000", kPriorityStartText, s0, 0},
      {"start before range", std::to_string(s0 - 1), "1000", kPriorityStartText, s0, 0},
      {"empty start", "", "1000", kPriorityStartText, s0, 0},
      {"one sector too many", std::to_string(s0 + 1), std::to_string(count), kPrioritySizeText, s0, 0},
      {"size that wraps 64 bits", std::to_string(s0 + 1), "18446744073709551615", kPrioritySizeText, s0, 0},
      {"start text refused", "12x", "0", kPriorityRangeText, s0, 0},
      {"size text refused", std::to_string(s0), "99999999999999999999", kPriorityRangeText, s0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScanSettings prepared = Prepared(s0, count);
    // The boxes come from the prepared settings, so only the two texts vary.
    const SettingsOutcome out = ApplySettingsInput(prepared, Input(c.start, c.size, prepared));
    EXPECT_EQ(out.error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(out.settings.PriorityStart, c.prio_start);
      EXPECT_EQ(out.settings.PrioritySize, c.prio_size);
    }
  }
}

TEST(SettingsInput, FourTibDeviceTakesSixtyFourBitPriorityRange) {
  // The second half of a 4 TiB disk: every LBA lies beyond 32 bits.
  const ScanSettings prepared = Prepared(2 * kTiBSectors + 2048, 2 * kTiBSectors - 2048);
  const uint64_t start = 3 * kTiBSectors + 12345;
  const uint64_t size = 4 * kTiBSectors - start;  // up to the very end
  SettingsOutcome out =
      ApplySettingsInput(prepared, Input(std::to_string(start), std::to_string(size), prepared));
  ASSERT_EQ(out.error, "");
  EXPECT_EQ(out.settings.PriorityStart, start);
  EXPECT_EQ(out.settings.PrioritySize, size);
  EXPECT_EQ(out.settings.ScanRangeStart, prepared.ScanRangeStart);
  EXPECT_EQ(out.settings.ScanRangeCount, prepared.ScanRangeCount);
  out = ApplySettingsInput(prepared, Input(std::to_string(start), std::to_string(size + 1), prepared));
  EXPECT_EQ(out.error, kPrioritySizeText);
}

TEST(SettingsInput, RangeEndingAtTheTopOfSixtyFourBits) {
  // The range's last sector is UINT64_MAX - 1. 50 sectors from UINT64_MAX - 50 end exactly at the
  // top, while 51 would go one past and must not wrap into an accepted value. A start of
  // UINT64_MAX lies outside the range.
  const ScanSettings prepared = Prepared(UINT64_MAX - 100, 100);
  SettingsOutcome out = ApplySettingsInput(prepared, Input(std::to_string(UINT64_MAX - 50), "0050", prepared));
  EXPECT_EQ(out.error, "");
  out = ApplySettingsInput(prepared, Input(std::to_string(UINT64_MAX - 50), "0051", prepared));
  EXPECT_EQ(out.error, kPrioritySizeText);
  out = ApplySettingsInput(prepared, Input(std::to_string(UINT64_MAX), "0001", prepared));
  EXPECT_EQ(out.error, kPriorityStartText);
}

TEST(SettingsInput, OptionsTakeTheirBoxesExceptLockedOnes) {
  ScanSettings prepared = Prepared(0, 100);
  prepared.ShowAllFoundFiles = kOptionLocked;  // a free-space mode
  prepared.FixIllegalNames = kOptionLocked;    // never locked by a mode: takes its box all the same
  SettingsInput in = Input("0", "0", prepared);
  // A locked option's box is disabled and shown unchecked, and OK keeps it locked whether its box
  // is ticked or not.
  EXPECT_FALSE(OptionEnabled(prepared.ShowAllFoundFiles));
  EXPECT_FALSE(OptionShownChecked(prepared.ShowAllFoundFiles));
  in.checked.fill(true);
  // Every option that is not locked takes its box: all on here, all off below.
  SettingsOutcome out = ApplySettingsInput(prepared, in);
  ASSERT_EQ(out.error, "");
  EXPECT_EQ(out.settings.ShowAllFoundFiles, kOptionLocked);
  EXPECT_EQ(out.settings.FixIllegalNames, kOptionOn);
  EXPECT_EQ(out.settings.AlignCarvedFiles, kOptionOn);
  EXPECT_EQ(out.settings.RereadFailedReads, kOptionOn);
  in.checked.fill(false);
  out = ApplySettingsInput(prepared, in);
  EXPECT_EQ(out.settings.ShowAllFoundFiles, kOptionLocked);
  EXPECT_EQ(out.settings.AnalyseNtfs, kOptionOff);
  EXPECT_EQ(out.settings.ShowWhileScanning, kOptionOff);
  EXPECT_EQ(out.settings.FixIllegalNames, kOptionOff);
}

}  // namespace
}  // namespace trovium::app
