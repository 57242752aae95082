#pragma once
// The only code that writes on the output drive: folders and files of an
// export, save or quick open. Nothing here follows a symbolic link at the
// last component, and every write and close is checked.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace trovium::platform {

// errno of a failed call, 0 on success.
struct OutputStatus {
  int err_no = 0;
  bool ok() const { return err_no == 0; }
  // The output drive is full (ENOSPC, or EDQUOT for a quota).
  bool no_space() const;
  // The file system refused the name itself (EINVAL, EILSEQ, ENAMETOOLONG and the like).
  bool name_refused() const;
};

// lstat: something (file, folder, link) exists at path.
bool OutputExists(const std::string& path);
// lstat: path is a folder and not a symbolic link.
bool IsRealFolder(const std::string& path);

// What lies at a path or behind an open file: its device and inode, and
// whether it is a regular file or a real folder.
struct OutputIdentity {
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool regular = false;
  bool folder = false;
  bool operator<(const OutputIdentity& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};
// lstat of path; false when nothing is there.
bool IdentifyOutput(const std::string& path, OutputIdentity& id);

// Creates one folder (mode 0755); an existing real folder is accepted
// (`created` then false), an existing file or symbolic link is not (ENOTDIR).
OutputStatus CreateOutputFolder(const std::string& path, bool* created = nullptr);

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // closes without checking: call Close to learn the result
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the file (mode 0644, O_NOFOLLOW). exclusive: fail when it exists
  // (O_EXCL); otherwise an existing regular file is truncated.
  OutputStatus Create(const std::string& path, bool exclusive);
  // Writes all bytes, looping over short writes and EINTR. `done`, when
  // given, receives how many reached the file, also when the write failed
  // part-way (a drive that runs full takes the first part).
  OutputStatus Write(const void* data, size_t bytes, size_t* done = nullptr);
  // Writes all bytes at `offset` (pwrite), leaving the file position alone.
  OutputStatus WriteAt(uint64_t offset, const void* data, size_t bytes);
  // Sets aside `bytes` of room past the end without changing the length
  // (fallocate, keep size), so that later writes there cannot run out of
  // space. Not every file system can: the status says so.
  OutputStatus Reserve(uint64_t bytes);
  // fstat of the open file.
  OutputStatus Identify(OutputIdentity& id) const;
  // Sets the length (used to empty a file).
  OutputStatus Truncate(uint64_t length);
  // Closes; a failed close (delayed write error) is reported.
  OutputStatus Close();
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Sets the access and modification times of the file or folder at path, in
// whole seconds since 1970 UTC; a time not given is left as it is. A symbolic
// link at the last component is not followed (its own times would be set).
OutputStatus SetOutputTimes(const std::string& path, std::optional<int64_t> atime, std::optional<int64_t> mtime);

// Removes a file we created; true when it is gone.
bool RemoveOutputFile(const std::string& path);

}  // namespace trovium::platform
