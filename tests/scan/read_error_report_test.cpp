/*
 * Checks the read-error message at 512 bytes per sector. Zero sectors give no text and a false
 * result. Up to 2047 sectors the size is shown in KB, 2048 sectors gives 1.00 MB, 4096000 sectors
 * is still shown as 2000.00 MB, and 4096002 sectors switches to GB with stronger wording.
 * Removable devices get extra advice on a second line.
 */
#include "scan/read_error_report.h"

#include <gtest/gtest.h>

namespace trovium {
namespace {

TEST(ScanReadErrorText, EveryLossStatedWithItsUnitAndRemovableAdvice) {
  struct Case {
    uint64_t sectors;
    bool removable;
    bool shown;
    const char* text;
  };
  const Case cases[] = {
      {0, false, false, ""},
      {1, false, true, "扫描数据时，有1个扇区读失败，共0.50(KB)数据，可能影响您的恢复效果！"},
      {8, false, true, "扫描数据时，有8个扇区读失败，共4.00(KB)数据，可能影响您的恢复效果！"},
      {2047, false, true, "扫描数据时，有2047个扇区读失败，共1023.50(KB)数据，可能影响您的恢复效果！"},
      {2048, false, true, "扫描数据时，有2048个扇区读失败，共1.00(MB)数据，可能影响您的恢复效果！"},
      {4096000, false, true, "扫描数据时，有4096000个扇区读失败，共2000.00(MB)数据，可能影响您的恢复效果！"},
      {4096002, false, true, "扫描数据时，有4096002个扇区读失败，共1.95(GB)数据，可能会严重影响您的恢复效果！"},
      {8, true, true,
       "扫描数据时，有8个扇区读失败，共4.00(KB)数据，可能影响您的恢复效果！"
       "\n可能是电脑、读卡器、USB线、USB口等设备接触不良。建议您更换电脑、读卡器、USB线，"
       "并将存储设备插在电脑机箱后面的USB口，再重新恢复您的数据！"},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(ScanReadErrorText(c.sectors, c.removable, text), c.shown) << c.sectors;
    EXPECT_EQ(text, c.text) << c.sectors;
  }
  // The report line gives the unreadable sector count and the number of ranges.
  EXPECT_EQ(ScanReadErrorReportText(24, 3), "Disk scan error: 24 unreadable sectors in 3 ranges");
}

}  // namespace
}  // namespace trovium
