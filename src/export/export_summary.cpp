// What the user is told after an export, and when export or open must wait
// for the scan.

#include <cstdio>

#include "core/program_identity.h"
#include "core/report.h"
#include "core/report_codes.h"
#include "core/soft_config.h"
#include "export/export_engine.h"
#include "io/recovery_mode.h"

namespace trovium {
namespace {

// Failures named one by one in the summary dialog; the report lists all.
constexpr size_t kSummaryListedFailures = 20;

}  // namespace

// Builds the text from the totals alone, in this order: a line for an export folder that could not
// be made, an out-of-space line, the size line, one line per nonzero counter, capped path lists,
// and a report note last.
std::string ExportSummaryText(const ExportTotals& t) {
  const uint64_t b = t.bytes_written;
  const unsigned n = t.files_recovered;
  char text[256];
  // Thresholds 1.2 GiB, 1.2 MiB and 1.2 KiB, compared as whole bytes.
  if (b >= 1288490189ull) {
    // GB is computed from whole MiB: 2 GiB (2147483648 bytes) gives 2048 / 1024 = "2.00", and any
    // bytes below a MiB are dropped before dividing.
    std::snprintf(text, sizeof text, "导出结束！本次恢复%u个文件，共计%.2f(GB)数据！", n,
                  static_cast<double>(b >> 20) / 1024.0);
  } else if (b >= 1258292ull) {
    std::snprintf(text, sizeof text, "导出结束！本次恢复%u个文件，共计%.2f(MB)数据！", n,
                  static_cast<double>(b) / 1048576.0);
  } else if (b >= 1229ull) {
    // The KB and B lines print whole numbers: 5000 bytes shifts to 4 (KB), with the remainder
    // truncated, not rounded.
    std::snprintf(text, sizeof text, "导出结束！本次恢复%u个文件，共计%u(KB)数据！", n, static_cast<unsigned>(b >> 10));
  } else {
    std::snprintf(text, sizeof text, "导出结束！本次恢复%u个文件，共计%u(B)数据！", n, static_cast<unsigned>(b));
  }
  std::string out;
  // The first failure is taken to be the root folder's, so it is named here with its reason and
  // skipped in the list below.
  if (t.root_failed) {
    out = "无法创建导出目录";
    if (!t.failures.empty()) out += "：" + t.failures.front().path + "（" + ExportFailureText(t.failures.front().reason) + "）";
    out += "，没有导出任何文件！\n";
  }
  if (t.out_of_space) out += std::string(kNoSpaceStoppedText) + "\n";
  out += text;
  if (t.files_failed) out += "\n" + std::to_string(t.files_failed) + "个文件导出失败！";
  if (t.files_partial) out += "\n其中" + std::to_string(t.files_partial) + "个文件只保留了已恢复的部分数据。";
  if (t.files_not_attempted) out += "\n" + std::to_string(t.files_not_attempted) + "个文件没有导出。";
  if (t.files_skipped) out += "\n" + std::to_string(t.files_skipped) + "个已存在的文件被跳过。";
  if (t.files_guessed) out += "\n其中" + std::to_string(t.files_guessed) + "个文件的数据位置是推测的，请检查！";
  if (t.files_zero_filled) {
    out += "\n其中" + std::to_string(t.files_zero_filled) + "个文件有" + std::to_string(t.zero_filled_sectors) +
           "个扇区无法读取，已用零填充，这些文件不完整！";
  }
  if (t.files_unreliable) {
    out += "\n" + std::to_string(t.files_unreliable) + "个文件记录的大小超出了所在分区，只导出了分区内的数据，请检查！";
  }
  size_t listed = 0;
  for (const FailedFile& f : t.failures) {
    if (t.root_failed && &f == &t.failures.front()) continue;
    // listed is counted before the check, so 20 names print and a 21st failure raises listed to 21
    // and ends the loop; that overrun is what the ellipsis test reads.
    if (++listed > kSummaryListedFailures) break;
    out += "\n导出失败：" + f.path + "（" + ExportFailureText(f.reason) + "）";
  }
  // The ellipsis needs more than 20 failed files and a 21st listable entry as well; a failed root
  // entry does not count toward the 20.
  if (t.files_failed > kSummaryListedFailures && listed > kSummaryListedFailures) out += "\n……";
  // Each path list is capped on its own at the same 20, with no ellipsis of its own.
  for (size_t i = 0; i < t.partial_paths.size() && i < kSummaryListedFailures; ++i)
    out += "\n部分数据：" + t.partial_paths[i];
  for (size_t i = 0; i < t.zero_filled_paths.size() && i < kSummaryListedFailures; ++i)
    out += "\n有无法读取的扇区：" + t.zero_filled_paths[i];
  for (size_t i = 0; i < t.unreliable_paths.size() && i < kSummaryListedFailures; ++i)
    out += "\n大小不可信：" + t.unreliable_paths[i];
  if (t.report_incomplete) out += "\n恢复报告没有写完整（导出目录所在磁盘已满或无法写入）。";
  return out;
}

// Read errors counted during the export get their own dialog before the summary, with a hint about
// contacts and cables for removable sources, and are logged against the total read count; the
// summary is then shown and returned.
std::string ShowExportSummary(const ExportJob& job, UserPrompt& prompt) {
  const uint32_t errors = ReadErrorCount();
  if (errors) {
    std::string text = "导出文件时，发生了" + std::to_string(errors) + "次读磁盘错误，导致部分文件导出失败！";
    if (job.source_removable) {
      text += "\n可能是电脑、读卡器、USB线、USB口等设备接触不良。建议您更换电脑、读卡器、USB线，并将存储设备插在电脑机箱后面的USB口，再重新恢复您的数据！";
    }
    prompt.Inform(text, "提示");
    ReportEvent(kReportExportReadErrors, "Disk scan error: " + std::to_string(errors) + " / " + std::to_string(ReadCount()));
  }
  const std::string summary = ExportSummaryText(job.totals);
  prompt.Inform(summary, kExportDoneTitle);
  return summary;
}

// Returns true when open or export may go ahead. The rule applies only when a scan state is given
// and reads 0; then a FAT32 source in free-space mode, or the soft config "MustScanEnd" set to
// "1", tells the user to wait and returns false.
bool MustScanEndRule(const std::string& verb, const std::atomic<int>* last_scan_state, int32_t recovery_mode,
                     int32_t source_fs_kind, UserPrompt& prompt) {
  if (!last_scan_state || last_scan_state->load() != 0) return true;
  if (IsFreeSpaceMode(recovery_mode) && source_fs_kind == kFsFat32) {
    prompt.Inform("FAT32分区删除的文件，扫描完后才能" + verb + "，请耐心等待!", "提示");
    return false;
  }
  if (GetSoftCfg("MustScanEnd") == "1") {
    prompt.Inform("扫描完后才能" + verb + "，请耐心等待!", "提示");
    return false;
  }
  return true;
}

std::string CopySummaryLine(const ExportProgress& progress) {
  const auto& p = progress.report.exportCopy;
  char line[256];
  // Sizes are shifted down to whole MiB and cast to unsigned, so 1572864 bytes prints as 1.
  std::snprintf(line, sizeof line, "%s-%s-%s copy data(MB): %u / %u     File num: %u / %u", EditionBrand().c_str(),
                EditionVersion().c_str(), kProgramVersion, static_cast<unsigned>(p.copied_bytes >> 20),
                static_cast<unsigned>(p.total_bytes >> 20), p.files_done, p.total_files);
  return line;
}

}  // namespace trovium
