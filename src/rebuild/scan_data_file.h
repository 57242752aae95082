#pragma once
// The scan-data file "DiskScanData.dat": a deep scan's chunk map and hits,
// kept so that a later scan of the same device can go on where this one
// ended. This file is the byte layout only, written and read field by field
// (little-endian, no padding):
//
//   "QZT4", u32 n, n bytes of device name (UTF-16LE, n <= 510),
//   u32 m, m map bytes (0 not scanned, 2 examined),
//   u64 ScanCursor, u64 ScanStart, u64 ScanEnd, u32 h, h hit records.
//
// A hit record is u8 kind, u64 lba, u8 sub and a payload by kind: 8 bytes of
// size for file types (0..171) and 200; the 512-byte sector for 221, 222,
// 223, 226, 228 and 233; 37 bytes of record summary for 224 followed by the
// name (UTF-16LE units) and the mapping pairs; 4 bytes for 225; 8 for 231;
// nothing for the rest. Video kinds 201..208 are not kept yet: the writer
// leaves them out and the reader refuses a file that holds one.
//
// The reader trusts nothing: every count is checked against the bytes left
// before anything is allocated, and hits outside the device are dropped.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_view.h"
#include "io/file_record_summary.h"
#include "io/scan_hit.h"
#include "scan/hit_store.h"

namespace trovium {

inline constexpr char kScanDataFileName[] = "DiskScanData.dat";
inline constexpr char kScanDataMagic[4] = {'Q', 'Z', 'T', '4'};
inline constexpr uint32_t kMaxScanDataNameBytes = 510;
// The 37 bytes of a record summary as saved; name and runs follow it.
inline constexpr uint32_t kSavedSummaryBytes = 37;
// kind, lba and sub: the smallest hit record.
inline constexpr uint32_t kHitRecordHeadBytes = 10;

// A scan's saved state, decoded or about to be written. The payload of a
// sector kind or a 224 hit is index + 1 of its entry in `sectors` or
// `summaries` (0 none), as in the hit store.
struct SavedScan {
  std::string disk_name;  // UTF-8
  std::vector<uint8_t> map;
  uint64_t ScanCursor = 0;
  uint64_t ScanStart = 0;
  uint64_t ScanEnd = 0;
  std::vector<ScanHit> hits;
  std::vector<SectorCopy> sectors;
  std::vector<FileRecordSummary> summaries;
};

// The part before the map: enough to decide whether a file is for a device.
struct ScanDataHeader {
  std::string disk_name;  // UTF-8
  uint32_t map_bytes = 0;
  uint64_t map_at = 0;    // offset of the map in the file
};

// Magic, name and map length from the first bytes of a file; nothing when the
// magic is foreign, the name is longer than 510 bytes or odd, or a field is cut.
std::optional<ScanDataHeader> ReadScanDataHeader(ByteView head);

// True when a file of `file_bytes` bytes starting with this header can hold
// the map, the three values and the hit count, and the map has the chunk
// count of the device (a saved scan of another size is not offered).
bool HeaderFitsDevice(const ScanDataHeader& header, uint64_t file_bytes, uint64_t device_chunks);

enum class ScanDataRead { kOk, kDamaged, kForeignDevice, kVideoKind, kStopped };

// Called for every record: done so far and the total; false stops the work.
using ScanDataProgress = std::function<bool(uint64_t done, uint64_t total)>;

// Decodes a whole file. device_chunks: the map must have this many bytes;
// device_sectors: hits at or beyond it are dropped. Nothing is kept in `out`
// unless the answer is kOk.
ScanDataRead DecodeScanData(ByteView file, uint64_t device_chunks, uint64_t device_sectors, SavedScan& out,
                            const ScanDataProgress& progress = {});

// Receives the encoded bytes in pieces; false fails the write.
using ScanDataSink = std::function<bool(const uint8_t* data, size_t bytes)>;

// Encodes `scan` into the sink. Map bytes other than 2 are written as 0 (a
// chunk read but not examined is to be read again). False when the sink
// failed, the progress asked to stop, or the name or a count cannot be
// written in its field.
bool EncodeScanData(const SavedScan& scan, const ScanDataSink& sink, const ScanDataProgress& progress = {});

// The hits as they will be written: video kinds are left out.
bool SavedHitKind(uint8_t kind);

}  // namespace trovium
