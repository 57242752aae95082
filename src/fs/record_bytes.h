#pragma once
// A record's data, read the one way export, the listing, preview and quick
// open all use: extents from what the record carries or from its volume's
// driver, resident values through the driver, never past what was asked.

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "io/sector_source.h"
#include "store/store.h"
#include "store/volume_record.h"

namespace trovium {

// Where the record's data lies: what the record carries (see
// ExtentsWithoutDriver), else the extents its volume's driver builds. False,
// with extents empty, when the data cannot be located.
bool RecordExtents(const VolumeRecord& volume, const FileRecord& record, std::vector<DataExtent>& extents);

// Where a record's data lies, worked out while the volume is at hand so that
// the reading can happen without it (and without holding the store's lock).
struct RecordLayout {
  int32_t fs_kind = kFsUnknown;
  bool resident = false;            // inside the record's metadata: read through the driver
  std::vector<DataExtent> extents;  // otherwise, in file order; holes read as zeros
  bool compressed = false;          // extents hold compression units of unit_bytes (0: unusable)
  uint32_t unit_bytes = 0;
  uint64_t valid_size = UINT64_MAX;  // bytes from here on read as zeros

  // The extents are the bytes themselves, sector for sector.
  bool plain(uint64_t size) const;
};
bool LocateRecordData(const VolumeRecord& volume, const FileRecord& record, RecordLayout& layout);
// The same for a record of the store, under one hold of its volume; `copy`,
// when given, receives the record whenever the store has it (also when its
// data cannot be located).
bool LocateStoreRecordData(const FoundFileStore& store, uint32_t volume_address, uint32_t record,
                           RecordLayout& layout, std::optional<FileRecord>* copy = nullptr);

// Reads bytes [offset, offset + length) of located data, cut at the record's
// size, into out (room for `length` bytes); `got` says how many were copied.
// Nothing is written past out + length. False when a read failed (what came
// before stays) or stop says stop.
bool ReadLocatedBytes(const RecordLayout& layout, const FileRecord& record, CSectorSource& source, uint64_t offset,
                      uint64_t length, uint8_t* out, uint64_t& got, const std::atomic<int>* stop = nullptr);

// LocateRecordData and ReadLocatedBytes in one.
bool ReadRecordBytes(const VolumeRecord& volume, const FileRecord& record, CSectorSource& source, uint64_t offset,
                     uint64_t length, uint8_t* out, uint64_t& got, const std::atomic<int>* stop = nullptr);

// The same into a vector sized to what was read (at most 256 MiB), from an
// opened source or from the volume's device.
bool ReadRecordBytes(const VolumeRecord& volume, const FileRecord& record, CSectorSource& source, uint64_t offset,
                     uint64_t length, std::vector<uint8_t>& out, const std::atomic<int>* stop = nullptr);
bool ReadRecordBytes(const VolumeRecord& volume, const FileRecord& record, uint64_t offset, uint64_t length,
                     std::vector<uint8_t>& out, const std::atomic<int>* stop = nullptr);

}  // namespace trovium
