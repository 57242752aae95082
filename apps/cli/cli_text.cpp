/*
 * Picks the CLI's language once and turns Text pairs into output strings. Say chooses the English
 * or Chinese half, Fill fills its fields, and the open-error and export-failure codes map to fixed
 * texts. Engine messages arrive in Chinese: EngineText splits them into lines, MatchPattern tests
 * each line against the Chinese side of EngineTextTable, and on a match Fill writes the English
 * side with the captured fields. ChineseOutput and SetChineseOutput share one function-local
 * static, so calling SetChineseOutput first overrides the environment for every later call.
 */
#include "cli_text.h"

#include <cstring>

#include "export/export_engine.h"
#include "export/temp_files.h"
#include "platform/terminal_input.h"
#include "rebuild/scan_data_hooks.h"
#include "scan/scan_pipeline.h"

namespace trovium::cli {

namespace {

// -1 until the environment was read.
int& LanguageSetting() {
  // 0 means English and 1 Chinese; the value lives in a function-local static, so it is
  // initialised on first use.
  static int chinese = -1;
  return chinese;
}

}  // namespace

bool ChineseOutput() {
  int& chinese = LanguageSetting();
  // The environment is read only while the value is still negative, so once SetChineseOutput has
  // run it is never read.
  if (chinese < 0) chinese = platform::ChineseMessages() ? 1 : 0;
  return chinese == 1;
}

void SetChineseOutput(bool chinese) { LanguageSetting() = chinese ? 1 : 0; }

// Returns one of the Text's own pointers, so the result lives as long as the Text does, which for
// the txt constants is the whole program.
const char* Say(const Text& text) { return ChineseOutput() ? text.zh : text.en; }

std::string Fill(const char* pattern, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (const char* p = pattern; *p;) {
    // An unnumbered field takes the next argument. A field beyond the arguments is dropped but
    // still advances the counter.
    if (p[0] == '{' && p[1] == '}') {
      if (next < args.size()) out += args[next];
      ++next;
      p += 2;
      continue;
    }
    // A one-digit positional field leaves the counter of unnumbered fields alone: Fill("{1} of
    // {0}", {"3", "7"}) gives "7 of 3". "{10}" is not a field and is copied as text.
    if (p[0] == '{' && p[1] >= '0' && p[1] <= '9' && p[2] == '}') {
      const size_t at = static_cast<size_t>(p[1] - '0');
      if (at < args.size()) out += args[at];
      p += 3;
      continue;
    }
    out += *p++;
  }
  return out;
}

// kNone yields the empty string. kOther, and any value outside the listed cases, ends at the
// generic text with strerror of err_no as its second field.
std::string OpenErrorText(const platform::SourceOpenResult& r, const std::string& path) {
  using platform::OpenError;
  switch (r.error) {
    case OpenError::kNone: return "";
    case OpenError::kNotFound: return Say(txt::kOpenNotFound, path);
    case OpenError::kPermission:
      return Say(r.is_block_device ? txt::kOpenPermissionDisk : txt::kOpenPermission, path);
    case OpenError::kIsDirectory: return Say(txt::kOpenDirectory, path);
    case OpenError::kNotAMedium: return Say(txt::kOpenNotAMedium, path);
    case OpenError::kOther: break;
  }
  return Say(txt::kOpenOther, path, std::strerror(r.err_no));
}

const char* FailureReasonText(ExportFailure reason) {
  switch (reason) {
    case ExportFailure::kNone: return "";
    case ExportFailure::kReadError: return Say(txt::kWhyReadError);
    case ExportFailure::kNoSpace: return Say(txt::kWhyNoSpace);
    case ExportFailure::kNameRefused: return Say(txt::kWhyNameRefused);
    case ExportFailure::kClash: return Say(txt::kWhyClash);
    case ExportFailure::kFolderFailed: return Say(txt::kWhyFolderFailed);
    case ExportFailure::kWriteError: return Say(txt::kWhyWriteError);
    case ExportFailure::kStopped: return Say(txt::kWhyStopped);
    case ExportFailure::kNoData: return Say(txt::kWhyNoData);
  }
  return "";
}

// Each pair is zh first, en second. Several zh sides are constants from the engine headers, so
// what matches follows whatever those constants hold.
const std::vector<EngineTextPair>& EngineTextTable() {
  static const std::vector<EngineTextPair> table = {
      {kSaveScanQuestion, "Save the data scanned so far?"},
      {kSaveScanFailed, "The scan data could not be saved."},
      {kBadDeviceSize, "The size of the device is not valid."},
      {"扫描数据时，有{}个扇区读失败，共{}数据，可能会严重影响您的恢复效果！",
       "{} sectors could not be read during the scan ({} of data); this may badly affect the recovery."},
      {"扫描数据时，有{}个扇区读失败，共{}数据，可能影响您的恢复效果！",
       "{} sectors could not be read during the scan ({} of data); this may affect the recovery."},
      {"可能是电脑、读卡器、USB线、USB口等设备接触不良。建议您更换电脑、读卡器、USB线，"
       "并将存储设备插在电脑机箱后面的USB口，再重新恢复您的数据！",
       "The computer, card reader, USB cable or USB port may have a poor contact. Try another computer, card "
       "reader or USB cable, plug the device into a USB port at the back of the computer, and recover again."},
      {"导出文件时，发生了{}次读磁盘错误，导致部分文件导出失败！",
       "{} read errors while exporting: some files could not be exported whole."},
      {kExportStoppedText, "The export was stopped."},
      {kNoSpaceStoppedText, "The output drive is full; the export stopped."},
      {kCloseTempFilesText, "Close the temporary files opened before, then open the new file."},
      {kReuseScanQuestion, "Scan data of this device from an earlier scan is saved on disk. Reuse it?"},
      {kLoadScanFailed, "The scan data saved on disk could not be loaded."},
  };
  return table;
}

namespace {

// The fields of `line` when it has the shape of `pattern` ("{}" any text),
// the shortest match for each field.
bool MatchPattern(const std::string& pattern, const std::string& line, std::vector<std::string>& fields) {
  std::vector<std::string> pieces;
  for (size_t at = 0;;) {
    const size_t hole = pattern.find("{}", at);
    pieces.push_back(pattern.substr(at, hole == std::string::npos ? std::string::npos : hole - at));
    if (hole == std::string::npos) break;
    at = hole + 2;
  }
  fields.clear();
  if (line.compare(0, pieces.front().size(), pieces.front()) != 0) return false;
  size_t pos = pieces.front().size();
  for (size_t i = 1; i < pieces.size(); ++i) {
    // The last piece is anchored at the line's end and must not start before pos. An empty last
    // piece, from a pattern ending in "{}", therefore takes the rest of the line.
    const bool last = i + 1 == pieces.size();
    const size_t found = last ? (line.size() >= pieces[i].size() && line.size() - pieces[i].size() >= pos
                                     ? line.size() - pieces[i].size()
                                     : std::string::npos)
                              : line.find(pieces[i], pos);
    if (found == std::string::npos) return false;
    if (last && line.compare(found, pieces[i].size(), pieces[i]) != 0) return false;
    fields.push_back(line.substr(pos, found - pos));
    pos = found + pieces[i].size();
  }
  // A pattern with no field matches only a line equal to it; the prefix test alone would also
  // accept longer lines.
  return pieces.size() > 1 || line.size() == pieces.front().size();
}

// The first matching entry wins. Each MatchPattern call clears the fields, so a failed entry
// leaves nothing behind for Fill.
std::string EngineLine(const std::string& line) {
  std::vector<std::string> fields;
  for (const EngineTextPair& pair : EngineTextTable()) {
    if (MatchPattern(pair.zh, line, fields)) return Fill(pair.en, fields);
  }
  return line;
}

}  // namespace

// Chinese output needs no work. Otherwise each line is translated on its own and the newlines are
// put back, so a trailing newline yields an empty last line that stays empty.
std::string EngineText(const std::string& text) {
  if (ChineseOutput()) return text;
  std::string out;
  size_t at = 0;
  for (;;) {
    const size_t end = text.find('\n', at);
    out += EngineLine(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    out += '\n';
    at = end + 1;
  }
  return out;
}

}  // namespace trovium::cli
