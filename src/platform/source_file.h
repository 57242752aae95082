#pragma once
// Read-only access to a device or a disk-image file. This is the only code in
// the program that opens a source: it is opened with O_RDONLY and nothing else.

#include <cstddef>
#include <cstdint>
#include <string>

namespace trovium::platform {

// kNotAMedium: a FIFO, socket or character device (a pipe would make every
// read wait for a writer); kPermission: err_no EACCES/EPERM, is_block_device
// telling whether the device-group hint applies.
enum class OpenError { kNone = 0, kNotFound, kPermission, kIsDirectory, kNotAMedium, kOther };

struct SourceOpenResult {
  int fd = -1;              // -1 when the open failed
  OpenError error = OpenError::kNone;
  int err_no = 0;           // errno of the failed open
  bool is_block_device = false;
};

// Opens path read-only (O_RDONLY | O_CLOEXEC). Only regular files and block
// devices are opened: directories, FIFOs, sockets and character devices are
// refused at once, never waited on.
SourceOpenResult OpenSourceReadOnly(const std::string& path);

// True when path names a block device (a drive or a partition), not a file.
bool IsBlockDevicePath(const std::string& path);

// Closes a descriptor from OpenSourceReadOnly; -1 is ignored.
void CloseSource(int fd);

// Reads up to len bytes at offset, looping over short reads and EINTR.
// Returns the number of bytes read (less than len at the end of the source),
// or -1 when a read failed (EIO and the like) before anything more came.
// bytes_read_before_error receives what was read before a failure.
int64_t ReadAt(int fd, void* dest, uint64_t len, uint64_t offset, uint64_t* bytes_read_before_error = nullptr);

// Tells the kernel how the source is about to be read: at random (no
// readahead, so that reads around unreadable sectors do not touch them again)
// or sequentially as usual. Advice only: failures are ignored.
void AdviseRandomAccess(int fd);
void AdviseSequentialAccess(int fd);

// Bytes a read of the source succeeds or fails in as a whole: reads go
// through the page cache, which fills whole pages, so one unreadable sector
// makes its whole page unreadable and a readable sector its whole page
// readable. A multiple of 512, at least 512.
uint64_t ReadUnitBytes();

// Size in bytes: BLKGETSIZE64, then fstat, then lseek(SEEK_END). 0 when none works.
uint64_t SourceSizeBytes(int fd);

}  // namespace trovium::platform
