/*
 * Keeps the report valid JSON on disk after each write: the bytes before end_ hold the header and
 * every entry so far, and tail_ follows them to close the document. Open writes the header, Add
 * appends an entry, and Finish replaces the tail with the summary. All of them go through Put,
 * which after one failed write marks the report incomplete and writes nothing more.
 */
#include "export/export_report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>

#include "core/path_util.h"
#include "export/export_engine.h"
#include "export/export_paths.h"
#include "export/output_names.h"

namespace trovium {
namespace {

using Json = nlohmann::ordered_json;

// The replace handler turns invalid UTF-8 in recovered names into replacement characters instead
// of throwing.
std::string Dump(const Json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

constexpr uint64_t kEntryRoom = 512;             // bytes set aside per expected entry
constexpr uint64_t kMinRoom = 64 * 1024;
constexpr uint64_t kMaxRoom = 256ull * 1024 * 1024;

}  // namespace

platform::OutputStatus ExportReport::Open(const std::string& path, bool numbered, const std::string& source,
                                          uint32_t expected_files) {
  std::string folder, name;
  SplitPath(path, folder, name);
  platform::OutputStatus st;
  // With numbered, an existing file moves on to "report (2).json" and so on; otherwise, or on any
  // error but EEXIST, the first result stands.
  for (unsigned n = 1; n < 1000; ++n) {
    path_ = n == 1 ? path : JoinPath(folder, NumberedName(name, n));
    st = file_.Create(path_, numbered);
    if (st.ok() || !numbered || st.err_no != EEXIST) break;
  }
  if (!st.ok()) {
    path_.clear();
    complete_ = false;
    return st;
  }
  // 512 bytes per expected file, clamped between 64 KiB and 256 MiB: 1000 files reserve 512000
  // bytes, and 10 files still get 65536.
  const uint64_t room = std::min(kMaxRoom, std::max(kMinRoom, uint64_t{expected_files} * kEntryRoom));
  file_.Reserve(room);  // where it cannot, the report grows as it goes
  end_ = 0;
  first_ = true;
  complete_ = true;
  Put("{\"report\":\"trovium recovery\",\"source\":" + Dump(Json(source)) + ",\"files\":[", tail_);
  return complete_ ? platform::OutputStatus{} : platform::OutputStatus{EIO};
}

bool ExportReport::Put(const std::string& text, const std::string& tail) {
  if (!file_.is_open() || !complete_) return false;
  const std::string bytes = text + tail;
  if (!file_.WriteAt(end_, bytes.data(), bytes.size()).ok()) {
    // Part of it may have landed: put the last good tail back after the last
    // complete entry (those bytes were written before, so they fit).
    complete_ = false;
    file_.WriteAt(end_, tail_.data(), tail_.size());
    file_.Truncate(end_ + tail_.size());
    return false;
  }
  // Only the text advances end_, so the next Put overwrites the tail.
  end_ += text.size();
  tail_ = tail;
  return true;
}

void ExportReport::Add(const ReportEntry& e) {
  Json j;
  j["source_path"] = e.source_path;
  j["volume"] = e.volume;
  j["output_path"] = e.output_path;
  if (e.folder) j["folder"] = true;
  j["size"] = e.size;
  j["written"] = e.written;
  j["md5"] = e.md5.empty() ? Json(nullptr) : Json(e.md5);
  j["status"] = FileOutcomeName(e.outcome);
  if (e.unreadable_sectors) j["unreadable_sectors"] = e.unreadable_sectors;
  j["reason"] = e.reason == ExportFailure::kNone ? Json(nullptr) : Json(ExportFailureName(e.reason));
  // Entries after the first get a leading comma; the same tail then closes the array again.
  Put(std::string(first_ ? "\n" : ",\n") + Dump(j), tail_);
  first_ = false;
}

void ExportReport::Finish(const ExportTotals& t, bool interrupted) {
  if (!file_.is_open()) return;
  Json s;
  s["interrupted"] = interrupted;
  s["selected"] = t.files_selected;
  s["recovered"] = t.files_recovered;
  s["skipped"] = t.files_skipped;
  s["failed"] = t.files_failed;
  s["not_attempted"] = t.files_not_attempted;
  s["partial"] = t.files_partial;
  s["guessed_clusters"] = t.files_guessed;
  s["unreliable_size"] = t.files_unreliable;
  s["recovered_with_unreadable_sectors"] = t.files_zero_filled;
  s["unreadable_sectors"] = t.zero_filled_sectors;
  s["bytes_written"] = t.bytes_written;
  s["out_of_space"] = t.out_of_space;
  // The files array closes and the summary becomes the last member.
  if (Put("\n],\"summary\":" + Dump(s), "}\n")) file_.Truncate(end_ + tail_.size());
  file_.Close();
}

}  // namespace trovium
