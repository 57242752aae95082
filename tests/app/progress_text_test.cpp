// The progress displays' texts by record kind, with counts that need all 64
// bits and the scan clock's "nothing new" answer.

#include <gtest/gtest.h>

#include <cstring>

#include "app/progress_text.h"
#include "scan/scan_clock.h"

namespace trovium::app {
namespace {

// Checks the progress texts built from a ProgressReport by its kind, for both the progress dialog
// and the scan bar. Each call takes the report plus the previous ProgressLines, and parts left
// unchanged come from there. A bar of -1 means the bar stays as it was. A time line keeps its old
// text when the scan clock reports no new whole second. Counts are set in TiB so that megabytes
// and sectors pass 2^32. StartScanClockAt moves the clock an hour ahead to get the clock's
// "nothing new" answer.
constexpr uint64_t kTiB = uint64_t{1} << 40;

ProgressReport Report(uint32_t kind) {
  // Zero-initialised, so every count a case does not set reads 0.
  ProgressReport r{};
  r.reportKind = kind;
  return r;
}

// bar is the expected percentage, or -1 when the bar is left unchanged.
struct DialogCase {
  const char* name;
  ProgressReport report;
  std::string title;
  std::vector<std::string> lines;
  bool show_bar;
  int bar;
};

std::vector<DialogCase> DialogCases() {
  std::vector<DialogCase> cases;
  {
    ProgressReport r = Report(kProgressFsList);
    r.fsList = {12, 3, 4000000000u, 7};
    cases.push_back({"fs list", r, "正在解析磁盘上的文件，请耐心等候！",
                     {"发现文件： 12     发现目录： 3", "发现已删除文件： 4000000000     发现已删除目录： 7"}, false, -1});
  }
  {
    // 6 TiB copied of 8 PiB: megabyte counts beyond 32 bits print whole.
    ProgressReport r = Report(kProgressExportCopy);
    r.exportCopy.total_files = 10;
    r.exportCopy.files_done = 4;
    // 8192 TiB is 8589934592 MB and 6 TiB is 6291456 MB. 6 of 8192 is under 1 percent, so the bar
    // reads 0. The current file's 3 MiB plus 5 bytes prints as 3.
    r.exportCopy.total_bytes = 8192 * kTiB;
    r.exportCopy.copied_bytes = 6 * kTiB;
    r.exportCopy.current_size = 5 * kTiB;
    r.exportCopy.current_copied = 3 * (uint64_t{1} << 20) + 5;
    std::strcpy(r.exportCopy.current_name, "照片/一.jpg");
    cases.push_back({"export copy", r, "正在恢复磁盘上的文件，请耐心等候！",
                     {"照片/一.jpg", "总拷贝数据(MB)： 6291456 / 8589934592", "文件数： 4 / 10",
                      "当前文件拷贝数据(MB)： 3 / 5242880"},
                     true, 0});
  }
  {
    // Below 1 MiB in total the bar stays as it is.
    ProgressReport r = Report(kProgressExportCopy);
    // 1000 bytes print as 0 MB on both sides, and no file is done yet, giving 0 / 1.
    r.exportCopy.total_files = 1;
    r.exportCopy.total_bytes = 1000;
    r.exportCopy.copied_bytes = 500;
    cases.push_back({"export below 1 MiB", r, "正在恢复磁盘上的文件，请耐心等候！",
                     {"", "总拷贝数据(MB)： 0 / 0", "文件数： 0 / 1", "当前文件拷贝数据(MB)： 0 / 0"}, true, -1});
  }
  {
    ProgressReport r = Report(kProgressPartitions);
    r.partitions.partitionsFound = 3;
    std::strcpy(r.partitions.fileSystem, "NTFS");
    std::strcpy(r.partitions.label, "本地磁盘");
    cases.push_back({"partitions", r, "正在获取磁盘上的分区信息，请耐心等候！",
                     {"发现分区数： 3", "当前分区：", "分区格式： NTFS", "分区卷标： 本地磁盘"}, false, -1});
  }
  {
    ProgressReport r = Report(kProgressScanDataLoad);
    // 50 of 200 records draw 25 percent.
    r.records = {50, 200};
    cases.push_back({"load", r, "读取保存的扇区信息！", {"扇区信息：50 / 200"}, true, 25});
  }
  {
    ProgressReport r = Report(kProgressScanDataSave);
    // A total of 0 gives no percentage, so the bar stays.
    r.records = {7, 0};
    cases.push_back({"save, no total", r, "保存扫描的扇区信息！", {"扇区信息：7 / 0"}, true, -1});
  }
  {
    ProgressReport r = Report(kProgressStatusText);
    std::strcpy(r.status.title, "正在处理扇区信息！");
    std::strcpy(r.status.text, "扇区信息: 787 / 1000");
    cases.push_back({"status", r, "正在处理扇区信息！", {"扇区信息: 787 / 1000"}, false, -1});
  }
  {
    ProgressReport r = Report(kProgressPrepare);
    std::strcpy(r.prepare.text, "准备");
    r.prepare.preparedMiB = 1;
    r.prepare.totalMiB = 4;
    // 1 of 4 MiB prepared draws 25 percent.
    cases.push_back({"prepare", r, "正在准备数据，请耐心等候！", {"准备", "准备数据(MB)： 1 / 4"}, true, 25});
  }
  return cases;
}

TEST(ProgressText, DialogLinesByKind) {
  for (const DialogCase& c : DialogCases()) {
    SCOPED_TRACE(c.name);
    const ProgressLines out = DialogProgressLines(c.report, ProgressLines{});
    EXPECT_EQ(out.title, c.title);
    EXPECT_EQ(out.lines, c.lines);
    EXPECT_EQ(out.show_bar, c.show_bar);
    EXPECT_EQ(out.bar, c.bar);
  }
}

// Each hit counter gets its own value from 1 to 8, so the expected lines show which counter lands
// where.
ProgressReport ScanReport(uint64_t done, uint64_t total) {
  ProgressReport r = Report(kProgressScan);
  r.scan.totalSectors = total;
  r.scan.doneSectors = done;
  r.scan.filesFound = 9;
  r.scan.ebrHits = 1;
  r.scan.fatBootHits = 2;
  r.scan.ntfsBootHits = 3;
  r.scan.exfatBootHits = 4;
  r.scan.fileRecordHits = 5;
  r.scan.fatDirHits = 6;
  r.scan.indxHits = 7;
  r.scan.exfatDirHits = 8;
  return r;
}

TEST(ProgressText, ScanOfFourTiBInTheDialog) {
  // 4 TiB of 512-byte sectors is 2^33, beyond 32 bits, and prints as 4194304 MB.
  const uint64_t total = 4 * kTiB / 512;  // 2^33 sectors
  // Done beyond the range is capped at it.
  StartScanClockAt(MonotonicSeconds() + 3600);  // no whole second yet: the time line keeps its text
  ProgressLines previous;
  previous.lines = {"", "已用时间: 05     ", "", ""};
  // Sectors done 4096 past the total are capped, so both sides read 4194304 MB and the bar reads
  // 100. The clock set an hour ahead keeps the previous time line.
  ProgressLines out = DialogProgressLines(ScanReport(total + 4096, total), previous);
  EXPECT_EQ(out.title, "正在扫描磁盘上的文件，请耐心等候！");
  ASSERT_EQ(out.lines.size(), 4u);
  EXPECT_EQ(out.lines[0], "扫描范围: 4194304(MB)/4194304(MB)     发现文件数: 9     ");
  EXPECT_EQ(out.lines[1], "已用时间: 05     ");
  EXPECT_EQ(out.lines[2], "Ebr: 1     Fat dbr: 2     Ntfs dbr: 3     Exfat dbr: 4 ");
  EXPECT_EQ(out.lines[3], "File record: 5     Fat dir: 6     Ntfs dir: 7     Exfat dbr: 8 ");
  EXPECT_EQ(out.bar, 100);
  EXPECT_TRUE(out.show_bar);

  // With an empty previous the time line stays empty; a quarter done draws 25.
  out = DialogProgressLines(ScanReport(total / 4, total), ProgressLines{});
  EXPECT_EQ(out.lines[0], "扫描范围: 1048576(MB)/4194304(MB)     发现文件数: 9     ");
  EXPECT_EQ(out.lines[1], "");
  EXPECT_EQ(out.bar, 25);
}

TEST(ProgressText, ScanBarAddsTheTimeOnceASecondHasPassed) {
  const uint64_t now = MonotonicSeconds();
  // now must be well above 30 so that now - 30 below is still a time in the past.
  ASSERT_GT(now, 100u);
  const uint64_t total = 16 * kTiB / 512;
  StartScanClockAt(now + 3600);  // no whole second yet
  ProgressLines out = ScanBarProgressLines(ScanReport(0, total), ProgressLines{});
  ASSERT_EQ(out.lines.size(), 2u);
  EXPECT_EQ(out.lines[0], "正在扫描文件，如果已经找到您丢失的文件，可以立即恢复，不用等待扫描结束！");
  EXPECT_EQ(out.lines[1], "扫描范围: 0(MB)/16777216(MB)     发现文件数: 9     ");
  EXPECT_EQ(out.bar, 0);

  // A clock started 30 seconds back has whole seconds to show, so the range line gains the elapsed
  // time. Only its prefix is compared because the seconds vary.
  StartScanClockAt(now - 30);
  out = ScanBarProgressLines(ScanReport(0, total), ProgressLines{});
  EXPECT_EQ(out.lines[1].rfind("扫描范围: 0(MB)/16777216(MB)     发现文件数: 9     已用时间: ", 0), 0u) << out.lines[1];
  // A range of 2048 sectors or less leaves the bar as it is.
  EXPECT_EQ(ScanBarProgressLines(ScanReport(100, 2048), ProgressLines{}).bar, -1);
}

// Each kind gives a headline and a detail line on the bar. Fs list, classify and status leave the
// bar alone. Video rebuild 3 of 4 draws 75, save 1 of 2 draws 50, and the MTS scan of 2 of 8 TiB
// draws 25.
TEST(ProgressText, ScanBarLinesByKind) {
  struct Case {
    ProgressReport report;
    std::vector<std::string> lines;
    int bar;
  };
  std::vector<Case> cases;
  ProgressReport r = Report(kProgressFsList);
  r.fsList = {1, 2, 3, 4};
  cases.push_back({r, {"正在解析磁盘上的文件，请耐心等候！", "发现文件: 1   发现目录: 2       发现已删除文件: 3   发现已删除目录: 4"}, -1});
  r = Report(kProgressClassify);
  r.classify = {0, 30, 60};
  cases.push_back({r, {"正在对文件分类，请耐心等候！", "已分类文件数: 30    总文件数: 60"}, -1});
  r = Report(kProgressVideoRebuild);
  r.videoRebuild = {3, 4};
  cases.push_back({r, {"正在重组视频碎片，可能需要几分钟时间，请耐心等候！", "已重组个数: 3    总个数: 4"}, 75});
  r = Report(kProgressScanDataSave);
  r.records = {1, 2};
  cases.push_back({r, {"保存扫描的扇区信息！", "扇区信息：1 / 2"}, 50});
  r = Report(kProgressStatusText);
  std::strcpy(r.status.title, "标题");
  std::strcpy(r.status.text, "正文");
  cases.push_back({r, {"标题", "正文"}, -1});
  StartScanClockAt(MonotonicSeconds() + 3600);  // no time text yet
  r = Report(kProgressMtsScan);
  r.mtsScan = {8 * kTiB / 512, 2 * kTiB / 512, 11};
  cases.push_back({r, {"正在扫描MTS视频数据，请耐心等待扫描结束！", "扫描范围: 2097152(MB)/8388608(MB)     发现MTS视频碎片数: 11     "}, 25});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report.reportKind);
    const ProgressLines out = ScanBarProgressLines(c.report, ProgressLines{});
    EXPECT_EQ(out.lines, c.lines);
    EXPECT_EQ(out.bar, c.bar);
  }
  // The export's records are the dialog's: the bar keeps what it showed.
  ProgressLines previous;
  previous.lines = {"a", "b"};
  EXPECT_EQ(ScanBarProgressLines(Report(kProgressExportCopy), previous).lines, previous.lines);
}

}  // namespace
}  // namespace trovium::app
