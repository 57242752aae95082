#pragma once
// The file-record parser: one fixed-up MFT record (1024 or 4096 bytes, as the
// geometry says) to a FileRecord
// (name and parent from $FILE_NAME, times from $STANDARD_INFORMATION, size and
// mapping pairs from the first $DATA).

#include <cstdint>
#include <vector>

#include "core/byte_view.h"
#include "fs/ntfs_geometry.h"
#include "fs/ntfs_runlist.h"
#include "store/file_record.h"
#include "store/volume_record.h"

namespace trovium {

// Resident $DATA values longer than this are taken as damage: no size. A
// 4096-byte record holds longer values: the limit keeps the same margin of
// 256 bytes for the record's header and other attributes.
inline constexpr uint32_t kNtfsMaxResidentValue = 768;
inline uint32_t NtfsMaxResidentValue(uint32_t record_bytes) { return record_bytes - (kNtfsRecordBytes - kNtfsMaxResidentValue); }

struct NtfsParseContext {
  NtfsGeometry geo;
  // Record numbers must lie below this: the MFT's own record count when it is
  // known, else the store's ordinary limit.
  uint64_t record_limit = kMaxRecords;
  // Extents of every $INDEX_ALLOCATION met are appended here (when set).
  std::vector<DataExtent>* index_extents = nullptr;
  // Reused for decoding; a local one is used when null.
  std::vector<NtfsRun>* scratch = nullptr;
};

// Parses `record` (fix-up already applied) into `out`, which is reset first
// but keeps the capacity of its name and runs so a caller can reuse it.
// False when the record is not a file record, its number is out of range, or
// it is a "$" system file and allow_system is off. A record that parses but
// holds no name comes back true with an empty name; callers skip it.
// "$RECYCLE.BIN" of a system file becomes the recycle bin, a deleted directory.
// `shape`, when given, tells what the walk met beyond what `out` holds.
struct NtfsRecordShape {
  bool attribute_list = false;  // an $ATTRIBUTE_LIST: other records hold more of the file
  uint32_t names = 0;           // $FILE_NAMEs other than DOS names (more than one: hard links)
};
bool ParseNtfsFileRecord(FileRecord& out, const NtfsParseContext& ctx, ByteView record, bool allow_system,
                         NtfsRecordShape* shape = nullptr);

// A $FILE_NAME's UTF-16LE name as UTF-8, appended to `out` (whose capacity is
// reused); a lone surrogate becomes U+FFFD.
void AppendNtfsName(std::string& out, ByteView units);

// "$RECYCLE.BIN", ASCII case ignored.
bool IsRecycleBinName(const std::string& name);

// FILETIME (100 ns since 1601, UTC) to local PackedTime; 0 stays 0.
PackedTime NtfsTimeToPacked(uint64_t filetime);

}  // namespace trovium
