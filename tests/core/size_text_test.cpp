/*
 * Tests FormatBytes and FormatSectors, which show a size with two decimals in KB, MB, GB or TB
 * chosen by magnitude, independent of LC_NUMERIC.
 */
#include "core/size_text.h"

#include <gtest/gtest.h>

#include <clocale>

namespace trovium {
namespace {

TEST(SizeText, BytesPickTheUnitByMagnitude) {
  // 0 still shows in KB, and 1023 rounds to 1.00 KB. 0x3FFFFFFF, one byte short of 1 GiB, stays in
  // MB as 1024.00.
  struct Case { uint64_t bytes; const char* text; } cases[] = {
      {0, "0.00 KB"},
      {1023, "1.00 KB"},
      {0x100000, "1.00 MB"},
      {0x3FFFFFFF, "1024.00 MB"},
      {0x40000000, "1.00 GB"},
      {(1ull << 40) - 1, "1024.00 GB"},
      {1ull << 40, "1.00 TB"},
      {3ull << 41, "6.00 TB"},
      {UINT64_MAX, "16777216.00 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatBytes(c.bytes), c.text) << c.bytes;
}

TEST(SizeText, SectorsPickTheUnitByMagnitude) {
  // Sectors are truncated to whole units before formatting: 4095 sectors are 1.9995 MB yet show
  // 1.00 MB, and 0x1FFFFF shows 1023.00 MB.
  struct Case { uint64_t sectors; const char* text; } cases[] = {
      {4096, "2.00 MB"},
      {4095, "1.00 MB"},
      {0x1FFFFF, "1023.00 MB"},
      {0x200000, "1.00 GB"},
      {0xFFFFFull * 2048 + 2047, "1024.00 GB"},
      {0x100000ull * 2048, "1.00 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSectors(c.sectors), c.text) << c.sectors;
}

// The German locale uses a comma for the decimal point, so 1536 bytes must still print 1.50 with a
// dot.
TEST(SizeText, IgnoresTheUserLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = old ? old : "C";
  // scripts/install-deps.sh generates the locale; without it this test proves nothing.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is not generated (scripts/install-deps.sh)";
  EXPECT_EQ(FormatBytes(1536), "1.50 KB");
  // Restores the saved locale so later tests do not run under the German one.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
}  // namespace trovium
