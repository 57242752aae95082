/*
 * Turns a count of unreadable sectors into a user message and an event report. std::to_chars
 * formats the size without regard to the locale. ReportScanReadErrors sums the ranges, shows the
 * message, then reports the sector count together with the number of ranges.
 */
#include "scan/read_error_report.h"

#include <charconv>

#include "core/report.h"
#include "core/user_prompt.h"
#include "io/sizes.h"

namespace trovium {
namespace {

constexpr uint64_t kMaxMiBText = 2000;

std::string FixedTwoDecimals(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  return std::string(buf, r.ptr);
}

}  // namespace

bool ScanReadErrorText(uint64_t sectors, bool removable, std::string& out) {
  if (sectors == 0) return false;
  const uint64_t bytes = sectors * kSectorBytes;
  const double kib = static_cast<double>(bytes) / 1024.0;
  const double mib = kib / 1024.0;
  std::string size;
  bool severe = false;
  // Example by bytes: 786432 bytes is below 1 MiB and shows as 768.00(KB). 3 GiB is 3072 MiB,
  // above 2000, so it shows as 3.00(GB) with the stronger warning.
  if (bytes < (uint64_t{1} << 20)) {
    size = FixedTwoDecimals(kib) + "(KB)";
  } else if (mib <= kMaxMiBText) {
    size = FixedTwoDecimals(mib) + "(MB)";
  } else {
    size = FixedTwoDecimals(mib / 1024.0) + "(GB)";
    severe = true;
  }
  out = "扫描数据时，有" + std::to_string(sectors) + "个扇区读失败，共" + size + "数据，" +
        (severe ? "可能会严重影响您的恢复效果！" : "可能影响您的恢复效果！");
  // The advice for removable devices starts on a new line after the main message.
  if (removable) {
    out += "\n可能是电脑、读卡器、USB线、USB口等设备接触不良。建议您更换电脑、读卡器、USB线，"
           "并将存储设备插在电脑机箱后面的USB口，再重新恢复您的数据！";
  }
  return true;
}

std::string ScanReadErrorReportText(uint64_t sectors, uint64_t ranges) {
  return "Disk scan error: " + std::to_string(sectors) + " unreadable sectors in " + std::to_string(ranges) +
         " ranges";
}

bool ReportScanReadErrors(const std::vector<SectorRange>& unreadable, bool removable) {
  const uint64_t sectors = SectorsIn(unreadable);
  std::string text;
  if (!ScanReadErrorText(sectors, removable, text)) return false;
  GetUserPrompt().Inform(text, "");
  ReportEvent(kScanReadErrorReportCode, ScanReadErrorReportText(sectors, unreadable.size()));
  return true;
}

}  // namespace trovium
