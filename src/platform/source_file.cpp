/*
 * Opens sources with two checks. stat refuses folders and non-media kinds before any open, and
 * fstat on the descriptor checks the kind again in case the path changed in between. The other
 * functions take that descriptor: ReadAt reads with repeated pread calls, the advice functions
 * switch kernel readahead, and SourceSizeBytes tries the device size before the file size.
 */
#include "platform/source_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trovium::platform {

namespace {

// What a kind of node answers when it is not a disk or an image; kNone for one.
OpenError RefusedKind(mode_t mode) {
  if (S_ISREG(mode) || S_ISBLK(mode)) return OpenError::kNone;
  if (S_ISDIR(mode)) return OpenError::kIsDirectory;
  return OpenError::kNotAMedium;
}

}  // namespace

SourceOpenResult OpenSourceReadOnly(const std::string& path) {
  SourceOpenResult r;
  struct stat st {};
  // When stat fails, the open below is still tried, so its errno decides the error; ENOENT, for
  // example, gives kNotFound.
  const bool known = ::stat(path.c_str(), &st) == 0;
  if (known) {
    r.is_block_device = S_ISBLK(st.st_mode);
    r.error = RefusedKind(st.st_mode);
    if (r.error != OpenError::kNone) {
      // A refused kind gets a made-up errno: EISDIR for a folder, EINVAL for a FIFO, socket or
      // character device.
      r.err_no = r.error == OpenError::kIsDirectory ? EISDIR : EINVAL;
      return r;
    }
  }
  // Non-blocking, so that a node swapped for a FIFO since the check cannot
  // hold the open; the kind is checked again on what was opened.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    r.err_no = errno;
    switch (errno) {
      case ENOENT: case ENOTDIR: r.error = OpenError::kNotFound; break;
      case EACCES: case EPERM: r.error = OpenError::kPermission; break;
      default: r.error = OpenError::kOther; break;
    }
    return r;
  }
  if (::fstat(fd, &st) != 0 || RefusedKind(st.st_mode) != OpenError::kNone) {
    r.error = RefusedKind(st.st_mode) == OpenError::kIsDirectory ? OpenError::kIsDirectory : OpenError::kNotAMedium;
    r.err_no = r.error == OpenError::kIsDirectory ? EISDIR : EINVAL;
    ::close(fd);
    return r;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // O_NONBLOCK is cleared once the kind is known, so later reads block normally. A failure here is
  // ignored.
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  r.is_block_device = S_ISBLK(st.st_mode);
  r.fd = fd;
  return r;
}

bool IsBlockDevicePath(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

void CloseSource(int fd) {
  if (fd >= 0) ::close(fd);
}

int64_t ReadAt(int fd, void* dest, uint64_t len, uint64_t offset, uint64_t* bytes_read_before_error) {
  auto* out = static_cast<uint8_t*>(dest);
  uint64_t done = 0;
  if (bytes_read_before_error) *bytes_read_before_error = 0;
  if (fd < 0) return -1;
  while (done < len) {
    uint64_t want = len - done;
    // Each pread asks for at most 1 GiB (1 << 30), so a 3 GiB len takes at least three calls.
    if (want > (1ull << 30)) want = 1ull << 30;
    ssize_t n = ::pread(fd, out + done, static_cast<size_t>(want), static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // The bytes already in dest are reported on failure, so a caller can keep the readable start
      // of the range.
      if (bytes_read_before_error) *bytes_read_before_error = done;
      return -1;
    }
    // End of the source: done may be less than len, and the result is still that count, not -1.
    if (n == 0) break;  // end of the source
    done += static_cast<uint64_t>(n);
  }
  if (bytes_read_before_error) *bytes_read_before_error = done;
  return static_cast<int64_t>(done);
}

void AdviseRandomAccess(int fd) {
  if (fd >= 0) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
}

void AdviseSequentialAccess(int fd) {
  // POSIX_FADV_NORMAL brings back the default readahead that AdviseRandomAccess turned off.
  if (fd >= 0) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_NORMAL);
}

uint64_t ReadUnitBytes() {
  const long page = ::sysconf(_SC_PAGESIZE);
  // A page size that is not a multiple of 512, or is below 512, falls back to 512. With 4096-byte
  // pages the unit is 4096.
  if (page < 512 || page % 512 != 0) return 512;
  return static_cast<uint64_t>(page);
}

uint64_t SourceSizeBytes(int fd) {
  if (fd < 0) return 0;
  uint64_t size = 0;
  // BLKGETSIZE64 answers only for block devices. A regular file falls through to fstat, and lseek
  // covers nodes whose stat size is 0.
  if (::ioctl(fd, BLKGETSIZE64, &size) == 0 && size != 0) return size;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) return static_cast<uint64_t>(st.st_size);
  off_t end = ::lseek(fd, 0, SEEK_END);
  if (end > 0) return static_cast<uint64_t>(end);
  return 0;
}

}  // namespace trovium::platform
