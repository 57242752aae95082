/*
 * Replaces a target file only through a temporary sibling made by mkostemp: Write fills it, Commit
 * fsyncs, closes and renames it over the target, and Abandon deletes it when writing fails, on
 * reopening and on destruction. error_ keeps the first errno, so Write and Commit after a failure
 * report that cause instead of EBADF. ReadFileHead reads the start of a regular file with pread.
 */
#include "platform/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace trovium::platform {
namespace {

// Picks the folder to fsync after the rename: "a/b/c" gives "a/b", "/c" gives "/", and a bare "c"
// gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

ReplacingFile::~ReplacingFile() { Abandon(); }

OutputStatus ReplacingFile::Open(const std::string& path) {
  // Reopening first drops any earlier uncommitted temporary file and clears the error of the
  // earlier attempt.
  Abandon();
  error_ = 0;
  path_ = path;
  // mkostemp fills in the X's in place, so pattern then holds the real temporary path beside the
  // target.
  std::string pattern = path + ".tmp-XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return {errno};
  fd_ = fd;
  temp_ = pattern;
  return {};
}

OutputStatus ReplacingFile::Write(const void* data, size_t bytes) {
  if (fd_ < 0) return {error_ != 0 ? error_ : EBADF};
  const auto* p = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    const ssize_t n = ::write(fd_, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 is reported as ENOSPC, and the temporary file is removed at once so
      // no partial file stays behind.
      error_ = n < 0 ? errno : ENOSPC;
      Abandon();
      return {error_};
    }
    p += n;
    bytes -= static_cast<size_t>(n);
  }
  return {};
}

OutputStatus ReplacingFile::Commit() {
  if (fd_ < 0) return {error_ != 0 ? error_ : EBADF};
  int err = 0;
  // The data is flushed before the rename, and the first error among fsync, close and rename is
  // the one reported.
  if (::fsync(fd_) != 0) err = errno;
  if (::close(fd_) != 0 && err == 0) err = errno;
  fd_ = -1;
  // The rename is skipped when fsync or close failed, so the old target stays as it was.
  if (err == 0 && ::rename(temp_.c_str(), path_.c_str()) != 0) err = errno;
  if (err != 0) {
    error_ = err;
    ::unlink(temp_.c_str());
    temp_.clear();
    return {err};
  }
  temp_.clear();
  // The rename itself is made durable with its folder.
  const int dir = ::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened or synced is not reported, because the file is already in
  // place.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

void ReplacingFile::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool ReadFileHead(const std::string& path, size_t max_bytes, std::vector<uint8_t>& out, uint64_t& file_bytes) {
  out.clear();
  file_bytes = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // Only a regular file counts: a folder or device may open, but the result is false and out is
  // empty.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0;
  if (ok) {
    file_bytes = static_cast<uint64_t>(st.st_size);
    // At most max_bytes are read. For a 10-byte file with max_bytes 4, out gets 4 bytes and
    // file_bytes is 10.
    out.resize(file_bytes < max_bytes ? static_cast<size_t>(file_bytes) : max_bytes);
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      // A read error or an early end stops the loop. out is cut to what arrived, and the result
      // stays true.
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    out.resize(done);
  }
  ::close(fd);
  return ok;
}

}  // namespace trovium::platform
