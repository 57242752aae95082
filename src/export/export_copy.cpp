// Writing one file record: the output file under a safe, unclashing name,
// then its data from the source, every write checked.

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/path_util.h"
#include "export/export_engine.h"
#include "export/export_paths.h"
#include "export/output_names.h"
#include "fs/record_bytes.h"
#include "platform/output_file.h"

namespace trovium {
namespace {

constexpr uint32_t kPieceSectors = 8192;  // 4 MiB
constexpr uint64_t kPieceBytes = uint64_t{kPieceSectors} * kSectorBytes;
constexpr uint64_t kResidentValueBytes = 1024;  // a resident value never outgrows its file record

enum class CopyResult { kOk, kReadFailed, kWriteFailed, kNoSpace, kStopped, kShort };

CopyResult FromWrite(const platform::OutputStatus& st) {
  return st.no_space() ? CopyResult::kNoSpace : CopyResult::kWriteFailed;
}

void AddCopied(ExportProgress& progress, uint64_t bytes) {
  progress.report.exportCopy.current_copied += bytes;
  progress.report.exportCopy.copied_bytes += bytes;
  progress.Publish();
}

// Data inside the file system's own record (NTFS resident values): at most
// the 1024-byte value is written.
CopyResult CopyResidentData(const ExportJob& job, const FileRecord& r, const RecordLayout& layout,
                            platform::OutputFile& out, ExportProgress& progress, uint64_t& written) {
  CSectorSource src;
  if (!OpenDevice(job.source, src)) return CopyResult::kReadFailed;
  uint8_t value[kResidentValueBytes] = {};
  uint64_t got = 0;
  const bool ok = ReadLocatedBytes(layout, r, src, 0, sizeof value, value, got);
  if (!ok || got == 0) return CopyResult::kReadFailed;
  // A value shorter than the size is padded with zeros; never more than the buffer holds.
  const uint64_t bytes = std::min<uint64_t>(r.size, sizeof value);
  const platform::OutputStatus st = out.Write(value, static_cast<size_t>(bytes));
  if (!st.ok()) return FromWrite(st);
  written = bytes;
  AddCopied(progress, bytes);
  return bytes == r.size ? CopyResult::kOk : CopyResult::kShort;
}

// The bulk copier: the extents in 4 MiB pieces, never beyond the file's size.
CopyResult CopyExtents(const ExportJob& job, const FileRecord& r, const std::vector<DataExtent>& extents,
                       platform::OutputFile& out, ExportProgress& progress, uint64_t& done) {
  CSectorSource src;
  if (!OpenDevice(job.source, src)) return CopyResult::kReadFailed;
  std::vector<uint8_t> buffer(kPieceBytes);
  CopyResult result = CopyResult::kOk;
  done = 0;
  for (const DataExtent& e : extents) {
    if (done >= r.size) break;
    const uint64_t needed = (r.size - done + kSectorBytes - 1) / kSectorBytes;
    const uint64_t n = std::min(e.sector_count, needed);
    for (uint64_t at = 0; at < n && result == CopyResult::kOk; at += kPieceSectors) {
      if (job.control.load() == kWorkerStop) {
        result = CopyResult::kStopped;
        break;
      }
      const auto count = static_cast<uint32_t>(std::min<uint64_t>(kPieceSectors, n - at));
      const bool read_ok = ReadSectors(count, src, buffer.data(), e.start_lba + at);
      // Under the zeros policy the zero-filled buffer stands for what could not be read.
      if (!read_ok && job.read_error != ReadErrorPolicy::kZeros) {
        result = CopyResult::kReadFailed;
        break;
      }
      const uint64_t bytes = std::min<uint64_t>(uint64_t{count} * kSectorBytes, r.size - done);
      const platform::OutputStatus st = out.Write(buffer.data(), static_cast<size_t>(bytes));
      if (!st.ok()) {
        result = FromWrite(st);
        break;
      }
      done += bytes;
      AddCopied(progress, bytes);
    }
    if (result != CopyResult::kOk) break;
  }
  if (result == CopyResult::kOk && done < r.size) result = CopyResult::kShort;
  return result;
}

// Data that is not its sectors in order (holes, compression units, a valid
// data length below the size): through the record reader, 4 MiB at a time.
// Under the zeros policy a piece that cannot be read is written as zeros,
// except in compressed data, where a unit that does not decompress is no
// read error but damage: the file fails.
CopyResult CopyLocated(const ExportJob& job, const FileRecord& r, const RecordLayout& layout,
                       platform::OutputFile& out, ExportProgress& progress, uint64_t& done) {
  CSectorSource src;
  if (!OpenDevice(job.source, src)) return CopyResult::kReadFailed;
  std::vector<uint8_t> buffer(kPieceBytes);
  done = 0;
  while (done < r.size) {
    if (job.control.load() == kWorkerStop) return CopyResult::kStopped;
    const uint64_t bytes = std::min<uint64_t>(kPieceBytes, r.size - done);
    uint64_t got = 0;
    if (!ReadLocatedBytes(layout, r, src, done, bytes, buffer.data(), got)) {
      if (layout.compressed || job.read_error != ReadErrorPolicy::kZeros) return CopyResult::kReadFailed;
      std::memset(buffer.data(), 0, static_cast<size_t>(bytes));
    }
    const platform::OutputStatus st = out.Write(buffer.data(), static_cast<size_t>(bytes));
    if (!st.ok()) return FromWrite(st);
    done += bytes;
    AddCopied(progress, bytes);
  }
  return CopyResult::kOk;
}

// The output file: a name used earlier in this export is numbered; a file
// that existed before goes by the overwrite policy. kSkip in `skipped`.
platform::OutputStatus OpenOutput(ExportJob& job, std::string& path, platform::OutputFile& out, bool& skipped) {
  skipped = false;
  std::string folder, name;
  SplitPath(path, folder, name);
  auto& names = job.created[folder];
  std::string chosen = name;
  for (unsigned n = 2; names.count("f" + chosen) || names.count("d" + chosen) ||
                       (n > 2 && platform::OutputExists(JoinPath(folder, chosen)));
       ++n) {
    chosen = NumberedName(name, n);
  }
  path = JoinPath(folder, chosen);
  bool exclusive = chosen != name;  // a fresh numbered name never replaces anything
  if (!exclusive && platform::OutputExists(path)) {
    OverwritePolicy policy = job.overwrite;
    if (policy == OverwritePolicy::kAsk) {
      UserPrompt& prompt = job.prompt ? *job.prompt : GetUserPrompt();
      policy = prompt.Ask(path + kExistsQuestionSuffix, "提示") ? OverwritePolicy::kOverwrite : OverwritePolicy::kSkip;
    }
    if (policy == OverwritePolicy::kSkip) {
      skipped = true;
      names.insert("f" + chosen);
      return {};
    }
  }
  platform::OutputStatus st = out.Create(path, exclusive);
  if (!st.ok() && st.name_refused()) {
    // The output file system refuses the name itself: one try with a cleaned name.
    std::string retry = path;
    if (SanitizeLastComponent(retry) && retry != path) {
      st = out.Create(retry, true);
      if (st.ok()) path = retry;
    }
  }
  if (st.ok()) {
    SplitPath(path, folder, chosen);
    names.insert("f" + chosen);
  }
  return st;
}

}  // namespace

bool CopyFileRecord(ExportJob& job, const std::string& wanted_path, ExportProgress& progress, const FileRecord& r,
                    uint32_t volume_address) {
  std::string path = wanted_path;
  platform::OutputFile out;
  bool skipped = false;
  const platform::OutputStatus opened = OpenOutput(job, path, out, skipped);
  if (skipped) {
    job.totals.files_skipped++;
    return true;
  }
  if (!opened.ok()) {
    if (opened.no_space()) job.totals.out_of_space = true;
    CountFailure(job, path);
    return false;
  }
  CopyResult result = CopyResult::kOk;
  uint64_t written = 0;
  if (r.size > 0) {
    RecordLayout layout;
    if (!LocateStoreRecordData(*job.store, volume_address, r.index, layout)) result = CopyResult::kReadFailed;
    else if (layout.resident) result = CopyResidentData(job, r, layout, out, progress, written);
    else if (layout.plain(r.size)) result = CopyExtents(job, r, layout.extents, out, progress, written);
    else result = CopyLocated(job, r, layout, out, progress, written);
  }
  platform::OutputStatus closed = out.Close();
  if (result == CopyResult::kOk && !closed.ok()) result = FromWrite(closed);
  if (result == CopyResult::kOk) {
    job.totals.files_recovered++;
    job.totals.bytes_written += r.size;
    if (r.flags & kFlagGuessedExtents) {
      job.totals.files_guessed++;
      if (job.totals.guessed_paths.size() < kMaxListedFailures) job.totals.guessed_paths.push_back(path);
    }
    return true;
  }
  if (result == CopyResult::kNoSpace) job.totals.out_of_space = true;
  // A failed file is not recovered: removed under the "empty" policy (also
  // after a stop), otherwise what was written stays for the user to judge.
  if (job.read_error == ReadErrorPolicy::kEmpty) platform::RemoveOutputFile(path);
  CountFailure(job, path);
  return false;
}

bool ReadRecordData(const FoundFileStore& store, const SourceLocation& source, uint32_t volume_address,
                    uint32_t record, uint8_t* buffer, uint64_t length, uint64_t& bytes_read,
                    const std::atomic<int32_t>* stop) {
  bytes_read = 0;
  std::optional<FileRecord> r;
  RecordLayout layout;
  const bool located = LocateStoreRecordData(store, volume_address, record, layout, &r);
  if (!r || r->is_dir()) return false;
  const uint64_t wanted = std::min(r->size, length);
  if (wanted == 0) return true;
  if (!buffer || !located) return false;
  CSectorSource src;
  if (!OpenDevice(source, src)) return false;
  // Walked by the caller's length: nothing is read or written past `length`.
  const bool ok = ReadLocatedBytes(layout, *r, src, 0, wanted, buffer, bytes_read, stop);
  // A resident value shorter than the size still counts as read.
  return ok && (layout.resident ? bytes_read > 0 : bytes_read == wanted);
}

}  // namespace trovium
