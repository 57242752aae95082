/*
 * Works out where a record's data lies (resident, extents, compression, valid length) into a
 * RecordLayout, then reads byte ranges from that layout. Locating needs the volume, but reading
 * needs only the layout and a sector source. LocateStoreRecordData can therefore finish inside the
 * store's hold, and the read can happen afterwards. The ReadRecordBytes overloads chain together.
 * The device overload opens the volume's device, the vector overload sizes and trims the buffer,
 * and the pointer overload locates and then reads.
 */
#include "fs/record_bytes.h"

#include <algorithm>
#include <cstring>

#include "fs/extent_bytes.h"
#include "fs/fs_driver.h"
#include "fs/ntfs_compression.h"
#include "store/extents.h"

namespace trovium {

namespace {

// Copies the part of a value that lies in [offset, offset + length).
bool CopyValue(const std::vector<uint8_t>& value, uint64_t size, uint64_t offset, uint64_t length, uint8_t* out,
               uint64_t& got) {
  // Bytes past the record size are never copied, even when the value is longer. For example, with
  // a 100-byte value, size 80, offset 70 and length 20, end is 80 and got is 10.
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
  // When ExtentsWithoutDriver handled the record, its result is final, even a failure. The driver
  // is not tried.
  if (handled) return ok;
  const FsDriver* driver = DriverFor(volume.fs_kind);
  if (driver && driver->build_extents(volume, record, extents)) return true;
  // Clearing on failure ensures no partly built extents reach the caller.
  extents.clear();
  return false;
}

bool LocateRecordData(const VolumeRecord& volume, const FileRecord& record, RecordLayout& layout) {
  layout.fs_kind = volume.fs_kind;
  layout.resident = (record.flags & kFlagResident) != 0;
  layout.extents.clear();
  layout.compressed = (record.flags & kFlagCompressed) != 0;
  layout.unit_bytes = record.unit_bytes;
  layout.valid_size = record.valid_size;
  // Resident data needs no extents, so locating it always succeeds.
  return layout.resident || RecordExtents(volume, record, layout.extents);
}

bool RecordLayout::plain(uint64_t size) const {
  return !resident && !compressed && valid_size >= size &&
         std::none_of(extents.begin(), extents.end(), [](const DataExtent& e) { return e.is_hole(); });
}

bool LocateStoreRecordData(const FoundFileStore& store, uint32_t volume_address, uint32_t record,
                           RecordLayout& layout, std::optional<FileRecord>* copy) {
  bool ok = false;
  // ok stays false when the volume or record is missing. copy is set before locating, so a record
  // whose data cannot be located is still returned.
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
  // Nothing is read here: the call succeeds exactly at the end of the data and fails past it.
  if (offset >= record.size || length == 0) return offset <= record.size;
  // For example, with size 1000, offset 900 and length 500, wanted is 100.
  const uint64_t wanted = std::min(length, record.size - offset);
  if (!out) return false;
  if (layout.resident) {
    const FsDriver* driver = DriverFor(layout.fs_kind);
    std::vector<uint8_t> value;
    // Resident data needs a driver with read_resident. An empty value counts as a failure.
    if (!driver || !driver->read_resident || !driver->read_resident(record, source, value) || value.empty())
      return false;
    return CopyValue(value, record.size, offset, wanted, out, got);
  }
  // Bytes at or past the valid data length are zeros, whatever the disk holds there.
  const uint64_t valid = std::min(record.size, layout.valid_size);
  // For example, with size 1000, valid 600, offset 500 and wanted 300, only 100 bytes come from
  // disk. The other 200 are zero-filled below.
  const uint64_t readable = offset < valid ? std::min(wanted, valid - offset) : 0;
  const std::span<const DataExtent> extents(layout.extents);
  const bool ok = layout.compressed
                      ? ReadCompressedBytes(extents, layout.unit_bytes, source, offset, readable, out, got, stop)
                      : ReadExtentBytes(extents, source, offset, readable, out, got, stop);
  if (!ok) return false;
  // Zeros cover everything between what the read delivered and wanted, including the part past the
  // valid length.
  std::memset(out + got, 0, static_cast<size_t>(wanted - got));
  got = wanted;
  return true;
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
  // Oversized requests are refused before any allocation.
  if (wanted > kMaxReadBytes) return false;
  out.resize(static_cast<size_t>(wanted));
  uint64_t got = 0;
  const bool ok = ReadRecordBytes(volume, record, source, offset, wanted, out.data(), got, stop);
  // out is trimmed to what was read even when the read failed, so the bytes before the failure
  // stay.
  out.resize(static_cast<size_t>(got));
  return ok;
}

bool ReadRecordBytes(const VolumeRecord& volume, const FileRecord& record, uint64_t offset, uint64_t length,
                     std::vector<uint8_t>& out, const std::atomic<int>* stop) {
  out.clear();
  CSectorSource source;
  // The device is located from the volume itself, so this overload needs no caller-opened source.
  return OpenDevice(LocationOf(volume), source) && ReadRecordBytes(volume, record, source, offset, length, out, stop);
}

}  // namespace trovium
