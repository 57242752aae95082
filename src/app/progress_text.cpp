/*
 * Builds the title, text lines and bar percentage that the modal progress dialog and the scan
 * progress bar show for each kind of progress report. Both entry functions switch on reportKind,
 * format counters through Format, and turn counts into a bar value with Percent, or with
 * ScanRangePercent for sector ranges. A kind with no texts returns `previous` untouched. For
 * classify, video rebuild and MTS scan reports the dialog takes its title and text from
 * ScanBarProgressLines, so those two-line layouts must stay in step.
 */
#include "app/progress_text.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "scan/scan_clock.h"

namespace trovium::app {
namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Output goes into a fixed 512-byte buffer and is cut, not grown. vsnprintf returns the length it
// wanted, so n = 600 is clamped to 511 characters. An encoding error (n < 0) gives an empty
// string.
std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return {};
  return std::string(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

// done × 100 / total, done capped at total; -1 when total is 0.
int Percent(uint64_t done, uint64_t total) {
  if (total == 0) return -1;
  if (done >= total) return 100;
  // The product is taken in 128 bits, so done × 100 cannot overflow even for counts near 2^64. The
  // result is truncated: done 1 of total 3 gives 33.
  return static_cast<int>(static_cast<unsigned __int128>(done) * 100 / total);
}

// The fixed fields are terminated, but a record from elsewhere may not be.
template <size_t N>
std::string Field(const char (&field)[N]) {
  // Counting stops at N, so an unterminated array of N characters yields all N of them instead of
  // reading past its end.
  size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string(field, n);
}

std::string ScanRangeText(uint64_t done, uint64_t total) {
  // Done is clamped to total, then both shift right by 11, which is 2048 sectors to a MiB. The
  // shown values are whole MiB, rounded down.
  if (done > total) done = total;
  return Format("扫描范围: %" PRIu64 "(MB)/%" PRIu64 "(MB)", done >> 11, total >> 11);
}

std::string RecordsLine(const RecordProgress& p) {
  return Format("扇区信息：%u / %u", p.recordsDone, p.recordsTotal);
}

const char* kRecordsLoadTitle = "读取保存的扇区信息！";
const char* kRecordsSaveTitle = "保存扫描的扇区信息！";

}  // namespace

int ScanRangePercent(uint64_t done_sectors, uint64_t total_sectors) {
  // A range of 2048 sectors or fewer gives -1, which leaves the bar as it is. Otherwise the
  // percentage is taken on whole MiB: 3072 done of 4096 sectors becomes 1 of 2 MiB, which is 50.
  if (total_sectors <= 2048) return -1;
  if (done_sectors > total_sectors) done_sectors = total_sectors;
  return Percent(done_sectors >> 11, total_sectors >> 11);
}

bool DialogShowsBar(uint32_t kind) {
  // Only these three kinds hide the bar; every other kind, unknown ones included, reports true.
  return kind != kProgressFsList && kind != kProgressPartitions && kind != kProgressStatusText;
}

ProgressLines DialogProgressLines(const ProgressReport& r, const ProgressLines& previous) {
  ProgressLines out;
  out.show_bar = DialogShowsBar(r.reportKind);
  switch (r.reportKind) {
    case kProgressFsList: {
      const FsListProgress& p = r.fsList;
      out.title = "正在解析磁盘上的文件，请耐心等候！";
      out.lines = {Format("发现文件： %u     发现目录： %u", p.existingFiles, p.existingDirs),
                   Format("发现已删除文件： %u     发现已删除目录： %u", p.deletedFiles, p.deletedDirs)};
      break;
    }
    case kProgressScan: {
      const ScanStats& s = r.scan;
      out.title = "正在扫描磁盘上的文件，请耐心等候！";
      std::string time_text;
      if (!ScanTimeText(time_text, s.doneSectors, s.totalSectors)) {
        // When ScanTimeText has nothing new, the time line (index 1) is carried over from what the
        // dialog last showed. If there is no earlier second line, it stays empty.
        time_text = previous.lines.size() > 1 ? previous.lines[1] : std::string();
      }
      out.lines = {ScanRangeText(s.doneSectors, s.totalSectors) + Format("     发现文件数: %u     ", s.filesFound),
                   time_text,
                   Format("Ebr: %u     Fat dbr: %u     Ntfs dbr: %u     Exfat dbr: %u ", s.ebrHits, s.fatBootHits,
                          s.ntfsBootHits, s.exfatBootHits),
                   Format("File record: %u     Fat dir: %u     Ntfs dir: %u     Exfat dbr: %u ", s.fileRecordHits,
                          s.fatDirHits, s.indxHits, s.exfatDirHits)};
      out.bar = ScanRangePercent(s.doneSectors, s.totalSectors);
      break;
    }
    case kProgressExportCopy: {
      const ExportCopyProgress& p = r.exportCopy;
      const uint64_t copied_mb = p.copied_bytes >> 20, total_mb = p.total_bytes >> 20;
      out.title = "正在恢复磁盘上的文件，请耐心等候！";
      out.lines = {Field(p.current_name),
                   Format("总拷贝数据(MB)： %" PRIu64 " / %" PRIu64, copied_mb, total_mb),
                   Format("文件数： %u / %u", p.files_done, p.total_files),
                   Format("当前文件拷贝数据(MB)： %" PRIu64 " / %" PRIu64, p.current_copied >> 20,
                          p.current_size >> 20)};
      // The percentage uses whole MiB. A total below 1 MiB becomes 0, so Percent returns -1 and
      // the bar keeps its position.
      out.bar = Percent(copied_mb, total_mb);
      break;
    }
    case kProgressPrepare: {
      const PrepareProgress& p = r.prepare;
      out.title = "正在准备数据，请耐心等候！";
      out.lines = {Field(p.text), Format("准备数据(MB)： %u / %u", p.preparedMiB, p.totalMiB)};
      out.bar = Percent(p.preparedMiB, p.totalMiB);
      break;
    }
    case kProgressPartitions: {
      const PartitionProgress& p = r.partitions;
      out.title = "正在获取磁盘上的分区信息，请耐心等候！";
      // Partitions on this system have names rather than letters; a letter
      // is shown only when the record carries one.
      const bool letter = p.driveLetter >= 'A' && p.driveLetter <= 'z';
      out.lines = {Format("发现分区数： %u", p.partitionsFound),
                   letter ? Format("当前分区： %c:", static_cast<char>(p.driveLetter)) : std::string("当前分区："),
                   "分区格式： " + Field(p.fileSystem), "分区卷标： " + Field(p.label)};
      break;
    }
    case kProgressScanDataLoad:
    case kProgressScanDataSave:
      // Load and save share one layout; only the title differs.
      out.title = r.reportKind == kProgressScanDataLoad ? kRecordsLoadTitle : kRecordsSaveTitle;
      out.lines = {RecordsLine(r.records)};
      out.bar = Percent(r.records.recordsDone, r.records.recordsTotal);
      break;
    case kProgressStatusText:
      out.title = Field(r.status.title);
      out.lines = {Field(r.status.text)};
      break;
    case kProgressClassify:
    case kProgressVideoRebuild:
    case kProgressMtsScan: {
      // Normally shown by the scan bar; should one reach the dialog, it
      // shows the same two lines as title and text.
      const ProgressLines bar = ScanBarProgressLines(r, ProgressLines{});
      // ScanBarProgressLines sets exactly two lines for each of these three kinds, so indexes 0
      // and 1 exist. For classify the bar stays at -1.
      out.title = bar.lines[0];
      out.lines = {bar.lines[1]};
      out.bar = bar.bar;
      break;
    }
    default:
      // An unknown kind returns `previous` whole, show_bar included, not the partly filled `out`.
      return previous;
  }
  return out;
}

ProgressLines ScanBarProgressLines(const ProgressReport& r, const ProgressLines& previous) {
  ProgressLines out;
  // The scan bar is always shown. Kinds without a percentage leave bar at -1, so it keeps its last
  // position.
  out.show_bar = true;
  std::string time_text;
  switch (r.reportKind) {
    case kProgressFsList: {
      const FsListProgress& p = r.fsList;
      out.lines = {"正在解析磁盘上的文件，请耐心等候！",
                   Format("发现文件: %u   发现目录: %u       发现已删除文件: %u   发现已删除目录: %u", p.existingFiles,
                          p.existingDirs, p.deletedFiles, p.deletedDirs)};
      break;
    }
    case kProgressScan: {
      const ScanStats& s = r.scan;
      std::string line = ScanRangeText(s.doneSectors, s.totalSectors) + Format("     发现文件数: %u     ", s.filesFound);
      // Unlike the dialog, nothing is carried over here. The time text is appended only when
      // ScanTimeText has fresh text; otherwise the line goes without it.
      if (ScanTimeText(time_text, s.doneSectors, s.totalSectors)) line += time_text;
      out.lines = {"正在扫描文件，如果已经找到您丢失的文件，可以立即恢复，不用等待扫描结束！", line};
      out.bar = ScanRangePercent(s.doneSectors, s.totalSectors);
      break;
    }
    case kProgressScanDataLoad:
    case kProgressScanDataSave:
      out.lines = {r.reportKind == kProgressScanDataLoad ? kRecordsLoadTitle : kRecordsSaveTitle,
                   RecordsLine(r.records)};
      out.bar = Percent(r.records.recordsDone, r.records.recordsTotal);
      break;
    case kProgressClassify:
      // Classify gives counts but no bar value.
      out.lines = {"正在对文件分类，请耐心等候！",
                   Format("已分类文件数: %u    总文件数: %u", r.classify.filesClassified, r.classify.filesTotal)};
      break;
    case kProgressStatusText:
      out.lines = {Field(r.status.title), Field(r.status.text)};
      break;
    case kProgressVideoRebuild:
      out.lines = {"正在重组视频碎片，可能需要几分钟时间，请耐心等候！",
                   Format("已重组个数: %u    总个数: %u", r.videoRebuild.itemsRebuilt, r.videoRebuild.itemsTotal)};
      out.bar = Percent(r.videoRebuild.itemsRebuilt, r.videoRebuild.itemsTotal);
      break;
    case kProgressMtsScan: {
      const MtsScanProgress& s = r.mtsScan;
      std::string line =
          ScanRangeText(s.doneSectors, s.totalSectors) + Format("     发现MTS视频碎片数: %u     ", s.fragmentsFound);
      if (ScanTimeText(time_text, s.doneSectors, s.totalSectors)) line += time_text;
      out.lines = {"正在扫描MTS视频数据，请耐心等待扫描结束！", line};
      out.bar = ScanRangePercent(s.doneSectors, s.totalSectors);
      break;
    }
    default:
      return previous;
  }
  return out;
}

}  // namespace trovium::app
