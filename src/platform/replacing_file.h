#pragma once
// A file that replaces another only once it is completely written: the bytes
// go to a temporary file beside the target, every write is checked, and only
// a successful Commit (fsync, close, rename, fsync of the folder) puts it in
// place. Until then, and after any failure, the old file stays as it was.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/output_file.h"

namespace trovium::platform {

class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile();  // an uncommitted temporary file is removed
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the temporary file (mode 0600) in the target's folder.
  OutputStatus Open(const std::string& path);
  // All bytes or an error; after an error every later call fails too.
  OutputStatus Write(const void* data, size_t bytes);
  // Makes the written bytes the file at the target path.
  OutputStatus Commit();
  // Drops the temporary file; the target is left alone.
  void Abandon();

  const std::string& temp_path() const { return temp_; }

 private:
  int fd_ = -1;
  int error_ = 0;
  std::string path_;
  std::string temp_;
};

// The first `max_bytes` of a regular file and its whole length; false when it
// is missing, unreadable or not a regular file.
bool ReadFileHead(const std::string& path, size_t max_bytes, std::vector<uint8_t>& out, uint64_t& file_bytes);

}  // namespace trovium::platform
