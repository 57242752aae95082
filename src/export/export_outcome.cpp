/*
 * Turns the export's failure reasons and file outcomes into words: stable English names for the
 * JSON recovery report, and Chinese phrases for the desktop summary. Each function switches over
 * every enumerator and returns from inside the switch; only a value outside the enum reaches the
 * fallback after it.
 */
#include "export/export_outcome.h"

namespace trovium {

const char* ExportFailureName(ExportFailure reason) {
  switch (reason) {
    case ExportFailure::kNone: return "none";
    case ExportFailure::kReadError: return "read_error";
    case ExportFailure::kNoSpace: return "no_space";
    case ExportFailure::kNameRefused: return "name_refused";
    case ExportFailure::kClash: return "clash";
    case ExportFailure::kFolderFailed: return "folder_failed";
    case ExportFailure::kWriteError: return "write_error";
    case ExportFailure::kStopped: return "stopped";
    case ExportFailure::kNoData: return "no_data";
  }
  // A number cast into ExportFailure that no case names ends here, so the report shows "unknown"
  // instead of an empty field.
  return "unknown";
}

const char* FileOutcomeName(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::kRecovered: return "recovered";
    case FileOutcome::kGuessed: return "guessed_clusters";
    case FileOutcome::kUnreliableSize: return "unreliable_size";
    case FileOutcome::kPartial: return "partial";
    case FileOutcome::kSkipped: return "skipped";
    case FileOutcome::kFailed: return "failed";
    case FileOutcome::kNotAttempted: return "not_attempted";
    case FileOutcome::kZeroFilled: return "recovered_with_unreadable_sectors";
  }
  return "unknown";
}

const char* ExportFailureText(ExportFailure reason) {
  switch (reason) {
    case ExportFailure::kNone: return "";
    case ExportFailure::kReadError: return "读磁盘错误";
    case ExportFailure::kNoSpace: return "导出目录所在磁盘的空间已满";
    case ExportFailure::kNameRefused: return "文件名不被接受";
    case ExportFailure::kClash: return "文件名冲突";
    case ExportFailure::kFolderFailed: return "无法创建目录";
    case ExportFailure::kWriteError: return "写入错误";
    case ExportFailure::kStopped: return "导出被终止";
    case ExportFailure::kNoData: return "找不到文件数据";
  }
  // kNone and an unnamed value both give the empty string, so a caller cannot tell them apart by
  // this text.
  return "";
}

}  // namespace trovium
