#pragma once
// The recovery report: a JSON file listing every selected file of an export
// (source path, volume, output path, size, MD5 of what was written, what
// became of it). Written as the export goes: after every entry the file is
// complete JSON, so an export that is interrupted still leaves a valid
// report of what it did.

#include <cstdint>
#include <string>

#include "export/export_outcome.h"
#include "platform/output_file.h"

namespace trovium {

struct ExportTotals;

struct ReportEntry {
  std::string source_path;  // inside its volume, "/"-separated
  std::string volume;       // the volume's title
  std::string output_path;  // where it was (or would have been) written
  uint64_t size = 0;        // the size the source gives
  uint64_t written = 0;     // bytes on the output
  std::string md5;          // of the bytes written; empty when nothing was written
  uint64_t unreadable_sectors = 0;  // written as zeros (kZeroFilled)
  FileOutcome outcome = FileOutcome::kRecovered;
  ExportFailure reason = ExportFailure::kNone;
  bool folder = false;      // a folder that could not be created
};

class ExportReport {
 public:
  // Creates the report at path: an existing file is replaced (numbered:
  // false) or kept, the report then taking the next free " (2)" name
  // (numbered: true). Room for about `expected_files` entries is set aside
  // where the file system allows, so that a drive that runs full still takes
  // the report. path() gives the name used.
  platform::OutputStatus Open(const std::string& path, bool numbered, const std::string& source,
                              uint32_t expected_files);
  bool is_open() const { return file_.is_open(); }
  const std::string& path() const { return path_; }
  // False once a write failed: the report ends with the last complete entry.
  bool complete() const { return complete_; }

  void Add(const ReportEntry& entry);
  // The totals as the report's last member ("summary"), then closed.
  void Finish(const ExportTotals& totals, bool interrupted);

 private:
  // Writes text and then `tail` (which closes the document) at end_.
  bool Put(const std::string& text, const std::string& tail);

  platform::OutputFile file_;
  std::string path_;
  std::string tail_ = "\n]}\n";
  uint64_t end_ = 0;  // where the closing tail starts
  bool first_ = true;
  bool complete_ = true;
};

}  // namespace trovium
