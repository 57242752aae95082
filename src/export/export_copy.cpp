// Writing one file record: the output file under a safe, unclashing name,
// then its data from the source, every write checked.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/md5.h"
#include "core/path_util.h"
#include "export/export_engine.h"
#include "export/export_paths.h"
#include "export/export_times.h"
#include "export/output_names.h"
#include "fs/record_bytes.h"
#include "io/exact_read.h"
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

// The output file with the digest and count of what reached it.
struct Sink {
  platform::OutputFile file;
  Md5Stream md5;
  uint64_t written = 0;
  platform::OutputStatus Write(const void* data, size_t bytes) {
    // What reached the file counts, also the part before a write failed:
    // a kept partial file is described by the bytes it really holds.
    size_t done = 0;
    const platform::OutputStatus st = file.Write(data, bytes, &done);
    md5.Update(data, done);
    written += done;
    return st;
  }
};

void AddCopied(ExportProgress& progress, uint64_t bytes) {
  progress.report.exportCopy.current_copied += bytes;
  progress.report.exportCopy.copied_bytes += bytes;
  progress.Publish();
}

// Data inside the file system's own record (NTFS resident values): at most
// the 1024-byte value is written.
CopyResult CopyResidentData(const ExportJob& job, const FileRecord& r, const RecordLayout& layout,
                            Sink& out, ExportProgress& progress, uint64_t& written) {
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
// A piece that fails is read again sector-exactly, so only the sectors that
// cannot be read are missing: under the zeros policy they are written as
// zeros (counted in `unreadable`), otherwise the file ends before the first
// of them with every readable byte up to it written.
CopyResult CopyExtents(const ExportJob& job, const FileRecord& r, const std::vector<DataExtent>& extents,
                       Sink& out, ExportProgress& progress, uint64_t& done, uint64_t& unreadable) {
  CSectorSource src;
  if (!OpenDevice(job.source, src)) return CopyResult::kReadFailed;
  std::vector<uint8_t> buffer(kPieceBytes);
  std::vector<SectorRange> bad;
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
      const uint64_t lba = e.start_lba + at;
      bad.clear();
      const bool read_ok = ReadSectorsExact(count, src, buffer.data(), lba, &bad);
      uint64_t bytes = std::min<uint64_t>(uint64_t{count} * kSectorBytes, r.size - done);
      if (!read_ok) {
        if (job.read_error == ReadErrorPolicy::kZeros) {
          for (const SectorRange& b : bad) {
            const uint64_t from = std::max(b.first, lba);
            const uint64_t to = std::min(b.end(), lba + (bytes + kSectorBytes - 1) / kSectorBytes);
            if (to > from) unreadable += to - from;
          }
        } else {
          const uint64_t first_bad = bad.empty() ? lba : std::max(bad.front().first, lba);
          bytes = std::min(bytes, (first_bad - lba) * kSectorBytes);
          result = CopyResult::kReadFailed;
        }
      }
      if (bytes > 0) {
        const platform::OutputStatus st = out.Write(buffer.data(), static_cast<size_t>(bytes));
        if (!st.ok()) {
          result = FromWrite(st);
          break;
        }
        done += bytes;
        AddCopied(progress, bytes);
      }
    }
    if (result != CopyResult::kOk) break;
  }
  if (result == CopyResult::kOk && done < r.size) result = CopyResult::kShort;
  return result;
}

// Reads `bytes` of the record at `offset` through the record reader; a part
// that fails is split in halves down to `grain` bytes: a sector, or for
// compressed data a compression unit, which decompresses only whole. What
// cannot be read stays zero; its sectors (of the file) are counted in
// `unreadable` and `first_bad` gets the offset of the first of them
// (UINT64_MAX while all were read). A compression unit that fails with no
// failed device read does not decompress: that is damage, not a read error,
// and sets `damaged` instead.
struct LocatedSplit {
  const RecordLayout& layout;
  const FileRecord& record;
  CSectorSource& src;
  uint64_t grain;
  uint64_t unreadable = 0;
  uint64_t first_bad = UINT64_MAX;
  bool damaged = false;
};

void ReadLocatedSplitting(LocatedSplit& s, uint64_t offset, uint64_t bytes, uint8_t* dest) {
  uint64_t got = 0;
  const uint64_t failed_before = IncompleteReadCount();
  if (ReadLocatedBytes(s.layout, s.record, s.src, offset, bytes, dest, got)) return;
  if (bytes <= s.grain) {
    std::memset(dest, 0, static_cast<size_t>(bytes));
    if (s.layout.compressed && IncompleteReadCount() == failed_before) {
      s.damaged = true;
      return;
    }
    s.unreadable += (bytes + kSectorBytes - 1) / kSectorBytes;
    s.first_bad = std::min(s.first_bad, offset);
    return;
  }
  const uint64_t half = (bytes / 2 + s.grain - 1) / s.grain * s.grain;
  ReadLocatedSplitting(s, offset, half, dest);
  ReadLocatedSplitting(s, offset + half, bytes - half, dest + half);
}

// Data that is not its sectors in order (holes, compression units, a valid
// data length below the size): through the record reader, 4 MiB at a time,
// with the read-error policies of CopyExtents. In compressed data a unit
// that cannot be read is handled like an unreadable sector (all of its
// bytes); one that does not decompress is no read error but damage: the
// file fails.
CopyResult CopyLocated(const ExportJob& job, const FileRecord& r, const RecordLayout& layout,
                       Sink& out, ExportProgress& progress, uint64_t& done, uint64_t& unreadable) {
  CSectorSource src;
  if (!OpenDevice(job.source, src)) return CopyResult::kReadFailed;
  std::vector<uint8_t> buffer(kPieceBytes);
  // Units larger than a piece cannot be split off: such a piece fails whole.
  const uint64_t grain = !layout.compressed ? kSectorBytes
                         : layout.unit_bytes == 0 || layout.unit_bytes > kPieceBytes ? kPieceBytes
                                                                                      : layout.unit_bytes;
  done = 0;
  while (done < r.size) {
    if (job.control.load() == kWorkerStop) return CopyResult::kStopped;
    uint64_t bytes = std::min<uint64_t>(kPieceBytes, r.size - done);
    bool failed = false;
    LocatedSplit split{layout, r, src, grain};
    ReadLocatedSplitting(split, done, bytes, buffer.data());
    if (split.damaged) return CopyResult::kReadFailed;
    if (split.unreadable > 0 && job.read_error == ReadErrorPolicy::kZeros) {
      unreadable += split.unreadable;
    } else if (split.unreadable > 0) {
      bytes = split.first_bad - done;
      failed = true;
    }
    if (bytes > 0) {
      const platform::OutputStatus st = out.Write(buffer.data(), static_cast<size_t>(bytes));
      if (!st.ok()) return FromWrite(st);
      done += bytes;
      AddCopied(progress, bytes);
    }
    if (failed) return CopyResult::kReadFailed;
  }
  return CopyResult::kOk;
}

enum class Opened { kOpened, kSkipped, kFailed };

// The overwrite policy for a file that was there before this export began.
OverwritePolicy PolicyFor(ExportJob& job, const std::string& path) {
  if (job.overwrite != OverwritePolicy::kAsk) return job.overwrite;
  UserPrompt& prompt = job.prompt ? *job.prompt : GetUserPrompt();
  return prompt.Ask(path + kExistsQuestionSuffix, "提示") ? OverwritePolicy::kOverwrite : OverwritePolicy::kSkip;
}

// The output file, always created exclusively. A name taken by this
// export's own output, or by a folder, link or other non-file, is numbered;
// a file that existed before goes by the overwrite policy. path gets the
// name used (also when skipped), reason why it failed.
Opened OpenOutput(ExportJob& job, std::string& path, platform::OutputFile& out, ExportFailure& reason) {
  std::string folder, base;
  SplitPath(path, folder, base);
  unsigned stage = 0;
  platform::OutputStatus st;
  for (unsigned n = 1; n <= kMaxNumberedNames; ++n) {
    const std::string name = n == 1 ? base : NumberedName(base, n);
    const std::string candidate = JoinPath(folder, name);
    st = out.Create(candidate, true);
    if (!st.ok() && st.err_no == EEXIST) {
      platform::OutputIdentity there;
      if (!platform::IdentifyOutput(candidate, there)) continue;  // gone meanwhile: numbered all the same
      if (!there.regular || IsOwnOutput(job, folder, name, there)) continue;
      // A file that was there before this export began.
      path = candidate;
      if (PolicyFor(job, candidate) == OverwritePolicy::kSkip) {
        // Kept as it was, and taken: a later file of this name is numbered.
        RememberOutput(job, folder, name, there);
        return Opened::kSkipped;
      }
      st = out.Create(candidate, false);
    }
    if (st.ok()) {
      platform::OutputIdentity id;
      out.Identify(id);
      RememberOutput(job, folder, name, id);
      path = candidate;
      return Opened::kOpened;
    }
    if (st.name_refused() && RefusedNameFallback(base, stage)) {
      // The output file system refuses the name itself: numbering starts
      // again from a cleaned name.
      n = 0;
      continue;
    }
    path = candidate;
    reason = FailureOf(st);
    return Opened::kFailed;
  }
  path = JoinPath(folder, base);
  reason = ExportFailure::kClash;
  return Opened::kFailed;
}

ExportFailure ReasonOf(CopyResult result) {
  switch (result) {
    case CopyResult::kOk: return ExportFailure::kNone;
    case CopyResult::kReadFailed: return ExportFailure::kReadError;
    case CopyResult::kWriteFailed: return ExportFailure::kWriteError;
    case CopyResult::kNoSpace: return ExportFailure::kNoSpace;
    case CopyResult::kStopped: return ExportFailure::kStopped;
    case CopyResult::kShort: return ExportFailure::kReadError;
  }
  return ExportFailure::kWriteError;
}

void Listed(std::vector<std::string>& list, const std::string& path) {
  if (list.size() < kMaxListedFailures) list.push_back(path);
}

// Bytes the located data covers (holes included), or UINT64_MAX when that
// says nothing about the length (resident or compressed data).
uint64_t LocatedBytes(const RecordLayout& layout) {
  if (layout.resident || layout.compressed) return UINT64_MAX;
  uint64_t sectors = 0;
  for (const DataExtent& e : layout.extents) sectors += e.sector_count;
  return sectors > UINT64_MAX / kSectorBytes ? UINT64_MAX : sectors * kSectorBytes;
}

// The most a file of the record's volume can hold.
uint64_t RecordByteLimit(const ExportJob& job, uint32_t volume_address) {
  uint64_t limit = 0;
  if ((volume_address & kViewAddressBit) == 0) {
    job.store->ReadVolume(volume_address, [&](const VolumeRecord& v) {
      limit = VolumeByteLimit(v, job.source.sector_count);
    });
  }
  if (limit == 0 && job.source.sector_count) limit = job.source.sector_count * kSectorBytes;
  return limit;
}

}  // namespace

bool CopyFileRecord(ExportJob& job, const std::string& wanted_path, ExportProgress& progress, const FileRecord& r,
                    uint32_t volume_address, const std::string& source_path) {
  ReportEntry entry;
  entry.source_path = source_path.empty() ? r.name : source_path;
  entry.volume = job.volume_title;
  entry.size = r.size;
  std::string path = wanted_path;
  Sink out;
  ExportFailure reason = ExportFailure::kNone;
  const Opened opened = OpenOutput(job, path, out.file, reason);
  entry.output_path = path;
  if (opened == Opened::kSkipped) {
    job.totals.files_skipped++;
    entry.outcome = FileOutcome::kSkipped;
    job.report.Add(entry);
    return true;
  }
  if (opened == Opened::kFailed) {
    if (reason == ExportFailure::kNoSpace) job.totals.out_of_space = true;
    CountFailure(job, path, reason);
    entry.outcome = FileOutcome::kFailed;
    entry.reason = reason;
    job.report.Add(entry);
    return false;
  }
  CopyResult result = CopyResult::kOk;
  uint64_t written = 0;
  bool unreliable = false;
  uint64_t unreadable_sectors = 0;
  FileRecord rec = r;
  if (r.size > 0) {
    RecordLayout layout;
    if (!LocateStoreRecordData(*job.store, volume_address, r.index, layout)) {
      result = CopyResult::kReadFailed;
      reason = ExportFailure::kNoData;
    } else {
      // A size beyond what the volume can hold is not to be believed: the
      // file is written as far as its data goes, never past the volume.
      const uint64_t limit = RecordByteLimit(job, volume_address);
      if (limit && r.size > limit && !layout.resident) {
        unreliable = true;
        rec.size = std::min(limit, LocatedBytes(layout));
      }
      if (rec.size == 0) result = CopyResult::kOk;
      else if (layout.resident) result = CopyResidentData(job, rec, layout, out, progress, written);
      else if (layout.plain(rec.size)) result = CopyExtents(job, rec, layout.extents, out, progress, written, unreadable_sectors);
      else result = CopyLocated(job, rec, layout, out, progress, written, unreadable_sectors);
    }
  }
  platform::OutputStatus closed = out.file.Close();
  ApplyRecordTimes(path, r);
  if (result == CopyResult::kOk && !closed.ok()) result = FromWrite(closed);
  entry.written = out.written;
  if (result == CopyResult::kOk) {
    entry.md5 = out.md5.Hex();
    job.totals.files_recovered++;
    job.totals.bytes_written += out.written;
    entry.outcome = FileOutcome::kRecovered;
    if (r.flags & kFlagGuessedExtents) {
      job.totals.files_guessed++;
      Listed(job.totals.guessed_paths, path);
      entry.outcome = FileOutcome::kGuessed;
    }
    if (unreliable) {
      job.totals.files_unreliable++;
      Listed(job.totals.unreliable_paths, path);
      entry.outcome = FileOutcome::kUnreliableSize;
    }
    if (unreadable_sectors) {
      job.totals.files_zero_filled++;
      job.totals.zero_filled_sectors += unreadable_sectors;
      Listed(job.totals.zero_filled_paths, path);
      entry.outcome = FileOutcome::kZeroFilled;
      entry.unreadable_sectors = unreadable_sectors;
    }
    job.report.Add(entry);
    return true;
  }
  if (result == CopyResult::kNoSpace) job.totals.out_of_space = true;
  if (reason == ExportFailure::kNone) reason = ReasonOf(result);
  // A failed file is not recovered: removed under the "empty" policy (also
  // after a stop), otherwise what was written stays for the user to judge.
  entry.outcome = FileOutcome::kFailed;
  if (job.read_error == ReadErrorPolicy::kEmpty) {
    platform::RemoveOutputFile(path);
    entry.written = 0;
  } else if (out.written > 0) {
    entry.md5 = out.md5.Hex();
    entry.outcome = FileOutcome::kPartial;
    job.totals.files_partial++;
    Listed(job.totals.partial_paths, path);
  }
  entry.reason = reason;
  CountFailure(job, path, reason);
  job.report.Add(entry);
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
