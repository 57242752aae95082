/*
 * Wraps the POSIX calls that write recovered output: folders, files, whole-buffer writes, space
 * reservation, timestamps and removal. Failures come back as an OutputStatus holding errno, which
 * no_space and name_refused sort into groups. OutputFile owns one descriptor, opened by Create,
 * written by Write or WriteAt, and released by Close or its destructor. lstat, O_NOFOLLOW and the
 * regular-file check refuse links and special files in the way.
 */
#include "platform/output_file.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trovium::platform {

bool OutputStatus::no_space() const { return err_no == ENOSPC || err_no == EDQUOT; }

// Errors a destination file system gives for a name it will not take, permission refusals
// included.
bool OutputStatus::name_refused() const {
  return err_no == EINVAL || err_no == EILSEQ || err_no == ENAMETOOLONG || err_no == EACCES || err_no == EPERM;
}

// lstat does not follow links, so a link counts as existing even when its target is missing.
bool OutputExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsRealFolder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

OutputIdentity IdentityOf(const struct stat& st) {
  OutputIdentity id;
  id.dev = static_cast<uint64_t>(st.st_dev);
  id.ino = static_cast<uint64_t>(st.st_ino);
  id.regular = S_ISREG(st.st_mode);
  id.folder = S_ISDIR(st.st_mode);
  return id;
}

}  // namespace

bool IdentifyOutput(const std::string& path, OutputIdentity& id) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  id = IdentityOf(st);
  return true;
}

OutputStatus CreateOutputFolder(const std::string& path, bool* created) {
  if (created) *created = false;
  if (::mkdir(path.c_str(), 0755) == 0) {
    if (created) *created = true;
    return {};
  }
  const int e = errno;
  if (e == EEXIST) {
    // Only a real folder is merged into: a file or a link planted there is refused.
    if (IsRealFolder(path)) return {};
    return {ENOTDIR};
  }
  return {e};
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

OutputStatus OutputFile::Create(const std::string& path, bool exclusive) {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  // exclusive adds O_EXCL, so an existing name fails with EEXIST; otherwise an existing regular
  // file is emptied.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  // O_NOFOLLOW on a final symbolic link fails with ELOOP, reported as EEXIST so callers treat the
  // link like an occupied name.
  if (fd < 0) return {errno == ELOOP ? EEXIST : errno};
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // a FIFO or device planted there
    ::close(fd);
    return {EEXIST};
  }
  fd_ = fd;
  return {};
}

namespace {

// Writes all bytes at `offset`, or at the file position when offset < 0,
// looping over short writes and EINTR; `done` counts what reached the file.
OutputStatus WriteAll(int fd, const void* data, size_t bytes, int64_t offset, size_t& done) {
  done = 0;
  if (fd < 0) return {EBADF};
  const auto* p = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    const ssize_t n = offset < 0 ? ::write(fd, p, bytes) : ::pwrite(fd, p, bytes, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno};
    }
    // A zero-byte write would loop forever, so it ends the loop as EIO.
    if (n == 0) return {EIO};
    p += n;
    done += static_cast<size_t>(n);
    if (offset >= 0) offset += n;
    bytes -= static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

OutputStatus OutputFile::Write(const void* data, size_t bytes, size_t* done) {
  size_t sink = 0;
  return WriteAll(fd_, data, bytes, -1, done ? *done : sink);
}

OutputStatus OutputFile::WriteAt(uint64_t offset, const void* data, size_t bytes) {
  // pwrite takes a signed offset; a larger one is refused with EFBIG before any byte is written.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return {EFBIG};
  size_t done = 0;
  return WriteAll(fd_, data, bytes, static_cast<int64_t>(offset), done);
}

OutputStatus OutputFile::Reserve(uint64_t bytes) {
  if (fd_ < 0) return {EBADF};
  struct stat st;
  if (::fstat(fd_, &st) != 0) return {errno};
  // Reserves bytes past the current end with FALLOC_FL_KEEP_SIZE, so the file's length stays
  // unchanged.
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, st.st_size, static_cast<off_t>(bytes)) != 0) return {errno};
  return {};
}

OutputStatus OutputFile::Identify(OutputIdentity& id) const {
  if (fd_ < 0) return {EBADF};
  struct stat st;
  if (::fstat(fd_, &st) != 0) return {errno};
  id = IdentityOf(st);
  return {};
}

OutputStatus OutputFile::Truncate(uint64_t length) {
  if (fd_ < 0) return {EBADF};
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return {errno};
  return {};
}

OutputStatus OutputFile::Close() {
  if (fd_ < 0) return {};
  const int fd = fd_;
  // Cleared before close, so a failed close is never retried on a descriptor number that may
  // already be reused.
  fd_ = -1;
  // Delayed write errors (NFS, FUSE, full disks) surface here; EINTR still closed the descriptor.
  if (::close(fd) != 0 && errno != EINTR) return {errno};
  return {};
}

OutputStatus SetOutputTimes(const std::string& path, std::optional<int64_t> atime, std::optional<int64_t> mtime) {
  struct timespec times[2] = {};
  const std::optional<int64_t> given[2] = {atime, mtime};
  for (int i = 0; i < 2; ++i) {
    if (given[i]) times[i].tv_sec = static_cast<time_t>(*given[i]);
    else times[i].tv_nsec = UTIME_OMIT;
  }
  // With no time given there is no call; otherwise UTIME_OMIT keeps the missing time, and
  // AT_SYMLINK_NOFOLLOW sets a link's own times.
  if (!atime && !mtime) return {};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return {errno};
  return {};
}

// A file that is already gone counts as removed.
bool RemoveOutputFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace trovium::platform
