#include "fs/record_bytes.h"

#include <algorithm>
#include <cstring>

#include "fs/fs_driver.h"
#include "io/stop_flag.h"
#include "store/extents.h"

namespace trovium {

namespace {

constexpr uint64_t kPieceSectors = 8192;  // 4 MiB a read

// Copies the part of a value that lies in [offset, offset + length).
bool CopyValue(const std::vector<uint8_t>& value, uint64_t size, uint64_t offset, uint64_t length, uint8_t* out,
               uint64_t& got) {
  const uint64_t end = std::min<uint64_t>(size, value.size());
  if (offset >= end) return offset <= size;
  got = std::min(length, end - offset);
  if (got) std::memcpy(out, value.data() + offset, static_cast<size_t>(got));
  return true;
}

}  // namespace

bool RecordExtents(const VolumeRecord& volume, const FileRecord& record, std::vector<DataExtent>& extents) {
  bool handled = false;
  const bool ok = ExtentsWithoutDriver(volume, record, extents, handled);
  if (handled) return ok;
  const FsDriver* driver = DriverFor(volume.fs_kind);
  if (driver && driver->build_extents(volume, record, extents)) return true;
  extents.clear();
  return false;
}

bool LocateRecordData(const VolumeRecord& volume, const FileRecord& record, RecordLayout& layout) {
  layout.fs_kind = volume.fs_kind;
  layout.resident = (record.flags & kFlagResident) != 0;
  layout.extents.clear();
  return layout.resident || RecordExtents(volume, record, layout.extents);
}

bool LocateStoreRecordData(const FoundFileStore& store, uint32_t volume_address, uint32_t record,
                           RecordLayout& layout, std::optional<FileRecord>* copy) {
  bool ok = false;
  store.ReadVolume(volume_address, [&](const VolumeRecord& v) {
    if (const FileRecord* r = GetRecord(v, record)) {
      if (copy) *copy = *r;
      ok = LocateRecordData(v, *r, layout);
    }
  });
  return ok;
}

bool ReadLocatedBytes(const RecordLayout& layout, const FileRecord& record, CSectorSource& source, uint64_t offset,
                      uint64_t length, uint8_t* out, uint64_t& got, const std::atomic<int>* stop) {
  got = 0;
  if (offset >= record.size || length == 0) return offset <= record.size;
  const uint64_t wanted = std::min(length, record.size - offset);
  if (!out) return false;
  if (layout.resident) {
    const FsDriver* driver = DriverFor(layout.fs_kind);
    std::vector<uint8_t> value;
    if (!driver || !driver->read_resident || !driver->read_resident(record, source, value) || value.empty())
      return false;
    return CopyValue(value, record.size, offset, wanted, out, got);
  }
  // Walk the extents to the one holding `offset`, then read by whole sectors;
  // a sector only partly wanted is read aside.
  std::vector<uint8_t> aside;
  uint64_t skip = offset;  // bytes still to pass over before the wanted part
  for (const DataExtent& e : layout.extents) {
    if (got >= wanted) break;
    if (e.sector_count > UINT64_MAX / kSectorBytes) return false;
    const uint64_t extent_bytes = e.sector_count * kSectorBytes;
    if (skip >= extent_bytes) {
      skip -= extent_bytes;
      continue;
    }
    uint64_t sector = skip / kSectorBytes;
    uint64_t in_sector = skip % kSectorBytes;
    skip = 0;
    while (sector < e.sector_count && got < wanted) {
      if (StopRequested(stop)) return false;
      const uint64_t left = wanted - got;
      const uint64_t count = std::min({kPieceSectors, e.sector_count - sector, SectorsFor(in_sector + left)});
      const uint64_t whole = count * kSectorBytes;
      if (in_sector == 0 && whole <= left) {
        if (!ReadSectors(static_cast<uint32_t>(count), source, out + got, e.start_lba + sector)) return false;
        got += whole;
      } else {
        aside.resize(static_cast<size_t>(whole));
        if (!ReadSectors(static_cast<uint32_t>(count), source, aside.data(), e.start_lba + sector)) return false;
        const uint64_t take = std::min(left, whole - in_sector);
        std::memcpy(out + got, aside.data() + in_sector, static_cast<size_t>(take));
        got += take;
      }
      sector += count;
      in_sector = 0;
    }
  }
  return got == wanted;
}

bool ReadRecordBytes(const VolumeRecord& volume, const FileRecord& record, CSectorSource& source, uint64_t offset,
                     uint64_t length, uint8_t* out, uint64_t& got, const std::atomic<int>* stop) {
  got = 0;
  RecordLayout layout;
  return LocateRecordData(volume, record, layout) &&
         ReadLocatedBytes(layout, record, source, offset, length, out, got, stop);
}

bool ReadRecordBytes(const VolumeRecord& volume, const FileRecord& record, CSectorSource& source, uint64_t offset,
                     uint64_t length, std::vector<uint8_t>& out, const std::atomic<int>* stop) {
  out.clear();
  const uint64_t wanted = offset < record.size ? std::min(length, record.size - offset) : 0;
  if (wanted > kMaxReadBytes) return false;
  out.resize(static_cast<size_t>(wanted));
  uint64_t got = 0;
  const bool ok = ReadRecordBytes(volume, record, source, offset, wanted, out.data(), got, stop);
  out.resize(static_cast<size_t>(got));
  return ok;
}

bool ReadRecordBytes(const VolumeRecord& volume, const FileRecord& record, uint64_t offset, uint64_t length,
                     std::vector<uint8_t>& out, const std::atomic<int>* stop) {
  out.clear();
  CSectorSource source;
  return OpenDevice(LocationOf(volume), source) && ReadRecordBytes(volume, record, source, offset, length, out, stop);
}

}  // namespace trovium
