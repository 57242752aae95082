#include "io/sector_source.h"

#include "io/bad_sector_map.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace trovium {
namespace {

// Process-wide: all device reads are serialised through one lock, so that
// a scan, a preview and an export never hit the device at the same moment.
std::mutex& ReadLock() {
  static std::mutex lock;
  return lock;
}

std::atomic<int> g_read_error_mode{0};
std::atomic<uint32_t> g_read_count{0};
std::atomic<uint32_t> g_read_error_count{0};
std::atomic<uint64_t> g_failed_reads{0};
std::atomic<uint64_t> g_incomplete_reads{0};

bool OpenHandle(const std::string& path, CSectorSource& source, platform::SourceOpenResult* failure) {
  platform::SourceOpenResult r = platform::OpenSourceReadOnly(path);
  if (failure) *failure = r;
  if (r.fd < 0) return false;
  platform::CloseSource(source.handle);
  source.handle = r.fd;
  return true;
}

// Reads length bytes at byte_offset straight into dest. A failed read (not a
// short one) is retried once on a freshly opened handle.
bool ReadBytes(CSectorSource& source, uint64_t length, uint8_t* dest, uint64_t byte_offset) {
  if (length > kMaxReadBytes) return false;
  // "Positioning": an invalid handle or an offset past what the OS can
  // address fails here, before the lock.
  constexpr uint64_t kMaxOffset = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (source.handle < 0 || byte_offset > kMaxOffset - length) return false;

  std::lock_guard<std::mutex> guard(ReadLock());
  int64_t got = platform::ReadAt(source.handle, dest, length, byte_offset);
  if (got < 0) {
    g_failed_reads.fetch_add(1, std::memory_order_relaxed);
    platform::CloseSource(source.handle);
    source.handle = -1;
    platform::SourceOpenResult r = platform::OpenSourceReadOnly(source.reopenPath);
    if (r.fd < 0) return false;  // the source keeps the invalid handle: later reads fail too
    source.handle = r.fd;
    std::memset(dest, 0, static_cast<size_t>(length));  // drop what the failed attempt left
    got = platform::ReadAt(source.handle, dest, length, byte_offset);
    if (got < 0) {
      g_failed_reads.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
  }
  if (static_cast<uint64_t>(got) != length) g_failed_reads.fetch_add(1, std::memory_order_relaxed);
  return static_cast<uint64_t>(got) == length;
}

// Byte offset on the opened object of the source's sector lba (a view's LBAs
// start at viewStart); false when it lies beyond what a byte offset can hold.
bool DeviceOffset(const CSectorSource& source, uint64_t lba, uint64_t& offset) {
  uint64_t device_lba = 0;
  if (__builtin_add_overflow(lba, source.viewStart, &device_lba)) return false;
  return !__builtin_mul_overflow(device_lba, kSectorBytes, &offset);
}

}  // namespace

CSectorSource::~CSectorSource() { CloseSource(*this); }

CSectorSource::CSectorSource(CSectorSource&& other) noexcept
    : handle(std::exchange(other.handle, -1)),
      name(std::move(other.name)),
      reopenPath(std::move(other.reopenPath)),
      lastLba(other.lastLba),
      imageBytes(other.imageBytes),
      hasSectors(other.hasSectors),
      viewStart(other.viewStart) {}

CSectorSource& CSectorSource::operator=(CSectorSource&& other) noexcept {
  if (this != &other) {
    CloseSource(*this);
    handle = std::exchange(other.handle, -1);
    name = std::move(other.name);
    reopenPath = std::move(other.reopenPath);
    lastLba = other.lastLba;
    imageBytes = other.imageBytes;
    hasSectors = other.hasSectors;
    viewStart = other.viewStart;
  }
  return *this;
}

bool OpenDevice(const SourceLocation& volume, CSectorSource& source, platform::SourceOpenResult* failure) {
  if (!OpenHandle(volume.device_path, source, failure)) return false;
  source.name = volume.display_name;
  source.reopenPath = volume.device_path;
  source.imageBytes = 0;
  source.viewStart = volume.view_start;
  if (volume.sector_count == kOpenEndedSectorCount) {
    source.lastLba = kOpenEndedSectorCount;
    source.hasSectors = true;
  } else if (volume.sector_count == 0) {
    source.lastLba = 0;
    source.hasSectors = false;
  } else {
    uint64_t last = 0;
    // A volume that would end past 2^64 is bounded at the largest LBA.
    if (__builtin_add_overflow(volume.start_lba, volume.sector_count - 1, &last)) {
      last = std::numeric_limits<uint64_t>::max();
    }
    source.lastLba = last;
    source.hasSectors = true;
  }
  return true;
}

bool OpenImage(const std::string& path, CSectorSource& source, platform::SourceOpenResult* failure) {
  return OpenImageView(path, 0, source, failure);
}

bool OpenImageView(const std::string& path, uint64_t view_start, CSectorSource& source,
                   platform::SourceOpenResult* failure) {
  if (!OpenHandle(path, source, failure)) return false;
  source.name = path;
  source.reopenPath = path;
  source.viewStart = 0;
  source.imageBytes = GetSourceSize(source);
  source.viewStart = view_start;
  // A trailing partial sector is not readable; an image without one whole
  // sector (in the view) has nothing to read at all.
  const uint64_t whole = source.imageBytes / kSectorBytes;
  source.hasSectors = whole > view_start;
  source.lastLba = source.hasSectors ? whole - view_start - 1 : 0;
  return true;
}

namespace {

// ReadSectors without the counters; `cut` receives the sectors really asked of
// the device after cutting at lastLba (0 when nothing could be asked).
bool ReadUncounted(uint32_t count, CSectorSource& source, uint8_t* out, uint64_t lba, uint64_t& cut) {
  cut = 0;
  const uint64_t requested = static_cast<uint64_t>(count) * kSectorBytes;
  std::memset(out, 0, static_cast<size_t>(requested));
  if (!source.hasSectors || lba > source.lastLba) return false;

  // Cut at lastLba; written so that huge lba/count cannot overflow.
  uint64_t sectors = count;
  if (sectors - 1 > source.lastLba - lba) sectors = source.lastLba - lba + 1;
  cut = sectors;

  // lba <= lastLba, but lastLba itself may be beyond what a byte offset can
  // hold (a volume bounded at 2^64): such a read fails at positioning.
  uint64_t offset = 0;
  if (!DeviceOffset(source, lba, offset)) return false;
  const std::vector<SectorRange> bad = BadSectorsOf(source).BadWithin(lba, sectors);
  if (bad.empty()) return ReadBytes(source, sectors * kSectorBytes, out, offset);
  // Known-bad sectors stay zero; only the sectors between them are read.
  uint64_t at = lba;
  const uint64_t end = lba + sectors;
  for (size_t i = 0; i <= bad.size(); ++i) {
    const uint64_t stop = i < bad.size() ? bad[i].first : end;
    if (stop > at)
      ReadBytes(source, (stop - at) * kSectorBytes, out + (at - lba) * kSectorBytes, offset + (at - lba) * kSectorBytes);
    if (i < bad.size()) at = bad[i].end();
  }
  return false;
}

void CountRead(uint64_t sectors, bool ok) {
  int mode = g_read_error_mode.load(std::memory_order_relaxed);
  if ((mode == 1 && sectors == kChunkSectors) || mode == 2) {
    g_read_count.fetch_add(1, std::memory_order_relaxed);
    if (!ok) g_read_error_count.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

bool ReadSectors(uint32_t count, CSectorSource& source, void* dest, uint64_t lba) {
  const uint64_t requested = static_cast<uint64_t>(count) * kSectorBytes;
  if (requested > kMaxReadBytes) return false;
  if (count == 0) return true;
  uint64_t cut = 0;
  bool ok = ReadUncounted(count, source, static_cast<uint8_t*>(dest), lba, cut);
  // A request refused before the device (beyond lastLba) is never counted.
  if (cut > 0) CountRead(cut, ok);
  if (cut > 0 && !ok) g_incomplete_reads.fetch_add(1, std::memory_order_relaxed);
  return ok;
}

bool ReadSectorsInPieces(uint32_t count, uint32_t piece_sectors, CSectorSource& source, void* dest, uint64_t lba,
                         const PieceReady& on_piece) {
  const uint64_t requested = static_cast<uint64_t>(count) * kSectorBytes;
  if (requested > kMaxReadBytes) return false;
  if (count == 0) return true;
  if (piece_sectors == 0) piece_sectors = count;
  auto* out = static_cast<uint8_t*>(dest);
  bool ok = true;
  uint64_t cut_total = 0;
  for (uint32_t done = 0; done < count;) {
    uint32_t n = std::min(piece_sectors, count - done);
    uint64_t at = lba + done;
    uint64_t cut = 0;
    if (at < lba || !source.hasSectors || at > source.lastLba) {
      // Past the end: zeros, part of the cut, not a failure of its own.
      std::memset(out + static_cast<uint64_t>(done) * kSectorBytes, 0, static_cast<size_t>(n) * kSectorBytes);
      if (done == 0) ok = false;  // nothing at all could be read
    } else if (!ReadUncounted(n, source, out + static_cast<uint64_t>(done) * kSectorBytes, at, cut)) {
      ok = false;
    }
    cut_total += cut;
    done += n;
    if (on_piece) on_piece(done);
  }
  if (cut_total > 0) CountRead(cut_total, ok);
  return ok;
}

bool ReadSectorsOnce(CSectorSource& source, uint64_t lba, uint64_t sectors, uint8_t* out, uint64_t* good_sectors) {
  if (good_sectors) *good_sectors = 0;
  constexpr uint64_t kMaxOffset = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (sectors == 0) return true;
  uint64_t offset = 0;
  if (sectors > kMaxReadBytes / kSectorBytes || source.handle < 0 || !DeviceOffset(source, lba, offset) ||
      offset > kMaxOffset - sectors * kSectorBytes) {
    std::memset(out, 0, static_cast<size_t>(sectors * kSectorBytes));
    return false;
  }
  const uint64_t length = sectors * kSectorBytes;
  uint64_t before = 0;
  int64_t got = 0;
  {
    std::lock_guard<std::mutex> guard(ReadLock());
    got = platform::ReadAt(source.handle, out, length, offset, &before);
  }
  if (got >= 0 && static_cast<uint64_t>(got) == length) return true;
  g_failed_reads.fetch_add(1, std::memory_order_relaxed);
  const uint64_t good = (got < 0 ? before : static_cast<uint64_t>(got)) / kSectorBytes;
  std::memset(out + good * kSectorBytes, 0, static_cast<size_t>(length - good * kSectorBytes));
  if (good_sectors) *good_sectors = good;
  return false;
}

bool ReopenSource(CSectorSource& source) {
  std::lock_guard<std::mutex> guard(ReadLock());
  platform::CloseSource(source.handle);
  source.handle = -1;
  platform::SourceOpenResult r = platform::OpenSourceReadOnly(source.reopenPath);
  if (r.fd < 0) return false;
  source.handle = r.fd;
  return true;
}

void CountReadForReports(uint64_t sectors, bool ok) {
  if (sectors > 0) CountRead(sectors, ok);
}

uint64_t GetSourceSize(const CSectorSource& source) {
  const uint64_t bytes = platform::SourceSizeBytes(source.handle);
  uint64_t before = 0;
  if (__builtin_mul_overflow(source.viewStart, kSectorBytes, &before) || before >= bytes) return 0;
  return bytes - before;
}

void CloseSource(CSectorSource& source) {
  if (source.handle < 0) return;
  platform::CloseSource(source.handle);
  source.handle = -1;
}

void SetReadErrorMode(int mode) { g_read_error_mode.store(mode, std::memory_order_relaxed); }
int ReadErrorMode() { return g_read_error_mode.load(std::memory_order_relaxed); }
void ZeroReadCounters() {
  g_read_count.store(0, std::memory_order_relaxed);
  g_read_error_count.store(0, std::memory_order_relaxed);
  g_failed_reads.store(0, std::memory_order_relaxed);
}
uint32_t ReadCount() { return g_read_count.load(std::memory_order_relaxed); }
uint32_t ReadErrorCount() { return g_read_error_count.load(std::memory_order_relaxed); }
uint64_t FailedReadCount() { return g_failed_reads.load(std::memory_order_relaxed); }

uint64_t IncompleteReadCount() { return g_incomplete_reads.load(std::memory_order_relaxed); }

}  // namespace trovium
