#pragma once
// Recovered files and folders keep the times their file system recorded: the
// modification and access times of the record. A time the record lacks (0)
// leaves the output's own, and a time that cannot be set fails nothing: the
// data is what matters.

#include <cstdint>
#include <string>
#include <vector>

#include "store/file_record.h"

namespace trovium {

// Gives the file or folder at path the record's times.
void ApplyRecordTimes(const std::string& path, const FileRecord& r);

// Folders take their times once everything in them is written, since each
// file written into a folder moves its modification time. A depth-first walk
// hands in each folder it made; when it next reaches an entry at some depth,
// every folder at that depth or deeper is complete and takes its times. What
// is still pending when the walk ends (or stops) takes them then.
class FolderTimes {
 public:
  FolderTimes() = default;
  FolderTimes(const FolderTimes&) = delete;
  FolderTimes& operator=(const FolderTimes&) = delete;
  ~FolderTimes() { Reached(0); }

  // A folder made at path for record r, `depth` levels into the walk.
  void Made(uint32_t depth, const std::string& path, const FileRecord& r);
  // The walk reached an entry at depth: the folders at depth and below are done.
  void Reached(uint32_t depth);

 private:
  struct Pending {
    uint32_t depth;
    std::string path;
    PackedTime atime, mtime;
  };
  std::vector<Pending> pending_;  // deepest last
};

}  // namespace trovium
