#pragma once
// The sector source: every byte read from a device or image under recovery
// goes through here. Sectors are always 512 bytes, addressed by 64-bit LBAs;
// a source may be a view that starts further into its device or image (a
// partition opened by its first sector), and then every LBA counts from the
// view's start. Reads are bounded by the last sector of the opened object, serialised
// process-wide, retried once on a fresh handle, and counted for the
// read-error reports of the deep scan and of export.

#include <cstdint>
#include <functional>
#include <string>

#include "io/bad_sector_map.h"
#include "io/sizes.h"
#include "platform/source_file.h"

namespace trovium {

inline constexpr uint64_t kOpenEndedSectorCount = 1ull << 48;  // size of a volume whose end is unknown

// Owns its handle: closed when the source goes out of scope. Moving hands
// the handle on and leaves the moved-from source closed; there are no copies.
struct CSectorSource {
  int handle = -1;          // -1 when closed or when a reopen failed
  std::string name;         // image path, or the volume's display name
  std::string reopenPath;   // path opened again after a failed read
  uint64_t lastLba = 0;     // last readable sector, inclusive (meaningful only when hasSectors)
  uint64_t imageBytes = 0;  // size of an image file; 0 for devices
  bool hasSectors = false;  // false for an object without one whole sector: every read fails
  uint64_t viewStart = 0;   // sector of the opened object that is LBA 0 here (0 unless a view)

  CSectorSource() = default;
  ~CSectorSource();
  CSectorSource(const CSectorSource&) = delete;
  CSectorSource& operator=(const CSectorSource&) = delete;
  CSectorSource(CSectorSource&& other) noexcept;
  CSectorSource& operator=(CSectorSource&& other) noexcept;
};

// What OpenDevice needs to know of a volume or drive.
struct SourceLocation {
  std::string device_path;
  std::string display_name;
  uint64_t start_lba = 0;
  uint64_t sector_count = 0;  // kOpenEndedSectorCount: readable up to LBA 2^48
  uint64_t view_start = 0;    // sector of the device that is LBA 0 of start_lba (0 unless a view)
};

// Opens the device of a volume. lastLba = start_lba + sector_count - 1, or 2^48
// for the open-ended size, both counted in the view that starts at view_start. On failure the source stays closed and failure (when
// given) says why, so a missing permission can be told apart. A handle the
// source held already is closed once the new one is open.
bool OpenDevice(const SourceLocation& volume, CSectorSource& source,
                platform::SourceOpenResult* failure = nullptr);

// Opens a disk-image file (or any readable device path by its own size).
bool OpenImage(const std::string& path, CSectorSource& source,
               platform::SourceOpenResult* failure = nullptr);

// Opens a disk-image file (or device path) as the view that starts at its
// sector view_start: as if the partition starting there had been opened.
// lastLba counts from the view's start; a view at or past the end holds no
// sector (hasSectors false), so every read fails.
bool OpenImageView(const std::string& path, uint64_t view_start, CSectorSource& source,
                   platform::SourceOpenResult* failure = nullptr);

// The bad-sector map of the source's device, seen in the source's LBAs.
inline ShiftedBadSectors BadSectorsOf(const CSectorSource& source) {
  return ShiftedBadSectors(BadSectorsOf(source.reopenPath), source.viewStart);
}

// Reads count sectors at lba into dest (at least count * 512 bytes). dest is
// zero-filled first; a read past lastLba is cut there. Returns true only when
// every (possibly cut) byte was read. Sectors already known unreadable
// (io/bad_sector_map.h) are not asked again: they stay zero, the rest of the
// request is read, and the read fails. A request above 256 MiB is refused
// before dest is touched. A zero count reads nothing and succeeds.
bool ReadSectors(uint32_t count, CSectorSource& source, void* dest, uint64_t lba);

// ReadSectors in pieces of piece_sectors, so that another thread can examine
// the start of dest while the rest is still being read: after each piece
// on_piece(sectors) says how many sectors from the start of dest are final
// (read, or zeros). Every sector up to count is published before it returns,
// also when a piece failed. The read-error counters see one read of the whole
// (cut) request, as if ReadSectors had been called once.
using PieceReady = std::function<void(uint32_t sectors_ready)>;
bool ReadSectorsInPieces(uint32_t count, uint32_t piece_sectors, CSectorSource& source, void* dest, uint64_t lba,
                         const PieceReady& on_piece);

// One read of `sectors` sectors at lba into out, with no retry and no cut:
// the building block of the sector-exact reads (io/exact_read.h). On failure
// the sectors after the readable prefix are zeros, good_sectors (when given)
// receives the length of that prefix, and the failing-read counter grows. A
// short read (the end of the source) fails the same way.
bool ReadSectorsOnce(CSectorSource& source, uint64_t lba, uint64_t sectors, uint8_t* out,
                     uint64_t* good_sectors = nullptr);

// Closes the handle and opens reopenPath again (a handle can go stale after a
// failure); false, with the source closed, when the reopen failed.
bool ReopenSource(CSectorSource& source);

// Counts one read of `sectors` (cut) sectors for the read-error counters below,
// for reads made of several device reads.
void CountReadForReports(uint64_t sectors, bool ok);

// Size in bytes of the opened object from the source's LBA 0 on (all of it
// unless the source is a view); 0 when it cannot be learnt or the view
// starts past its end.
uint64_t GetSourceSize(const CSectorSource& source);

// Closes the handle early; the source can be opened again. Closing a closed
// source does nothing, and the destructor closes whatever is still open.
void CloseSource(CSectorSource& source);

// Read-error counters, process-wide. Mode 0: nothing is counted; 1: only reads
// of exactly 16384 sectors (deep scan); 2: every read that reaches the device
// (export). Refused reads beyond lastLba are never counted.
void SetReadErrorMode(int mode);
int ReadErrorMode();
void ZeroReadCounters();
uint32_t ReadCount();
uint32_t ReadErrorCount();

// Every device read that failed (EIO and the like, or a short read), whatever
// the mode: what a failing drive was put through. ZeroReadCounters zeroes it.
uint64_t FailedReadCount();

// Every ReadSectors request that came back short of sectors the source has:
// a failed device read, or sectors already known unreadable that were not
// asked again. Tells a read error from other failures (a position past the
// end). Never zeroed.
uint64_t IncompleteReadCount();

}  // namespace trovium
