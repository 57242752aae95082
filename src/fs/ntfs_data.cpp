#include "fs/ntfs_data.h"

#include <algorithm>
#include <cstring>

#include "core/byte_view.h"
#include "fs/ntfs_attribute.h"
#include "fs/ntfs_fixup.h"
#include "fs/ntfs_mft.h"
#include "fs/ntfs_runlist.h"

namespace trovium {

namespace {

// A record spans one 512-byte stride per update-sequence entry after the
// first: 3 entries for 1024 bytes, 9 for 4096. 0 for anything else.
uint32_t RecordBytesOf(ByteView head) {
  if (!HasNtfsFileSignature(head)) return 0;
  const uint32_t entries = head.le16_or0(6);
  const uint32_t bytes = entries > 1 ? (entries - 1) * 512 : 0;
  return bytes == kNtfsRecordBytes || bytes == kNtfsMaxRecordBytes ? bytes : 0;
}

// The record at lba, fixed up: its first 1024 bytes are read, and the rest
// only when its header says it is longer. 0 when it is no record.
uint32_t ReadRecordAt(CSectorSource& source, uint64_t lba, uint8_t (&record)[kNtfsMaxRecordBytes]) {
  constexpr uint32_t kFirstSectors = kNtfsRecordBytes / kSectorBytes;
  if (!ReadSectors(kFirstSectors, source, record, lba)) return 0;
  const uint32_t bytes = RecordBytesOf(ByteView(record, kNtfsRecordBytes));
  if (bytes > kNtfsRecordBytes &&
      !ReadSectors((bytes - kNtfsRecordBytes) / kSectorBytes, source, record + kNtfsRecordBytes, lba + kFirstSectors))
    return 0;
  return bytes != 0 && ApplyNtfsFixup(record, bytes) ? bytes : 0;
}

}  // namespace

bool ReadNtfsResidentData(const FileRecord& r, CSectorSource& source, uint8_t (&out)[kNtfsMaxRecordBytes],
                          uint32_t& bytes) {
  bytes = 0;
  if (!(r.flags & kFlagResident) || r.size > kNtfsMaxRecordBytes) return false;
  uint8_t record[kNtfsMaxRecordBytes];
  const uint32_t record_bytes = ReadRecordAt(source, r.data_lba, record);
  if (record_bytes == 0) return false;
  const ByteView view(record, record_bytes);
  NtfsAttribute data;
  if (!FindNtfsAttribute(view, kNtfsData, data) || data.non_resident) return false;
  const ByteView value = data.value();  // inside the record, or empty
  if (value.empty()) return false;
  std::memcpy(out, value.data(), value.size());
  bytes = static_cast<uint32_t>(value.size());
  return true;
}

bool ReadNtfsResidentValue(const FileRecord& r, CSectorSource& source, std::vector<uint8_t>& value) {
  uint8_t bytes[kNtfsMaxRecordBytes];
  uint32_t got = 0;
  value.clear();
  if (!ReadNtfsResidentData(r, source, bytes, got)) return false;
  value.assign(bytes, bytes + got);
  return true;
}

bool BuildNtfsExtents(const VolumeRecord& v, const FileRecord& r, std::vector<DataExtent>& extents) {
  NtfsGeometry geo;
  if (!NtfsGeometryFromVolume(v, geo) || r.runs.empty()) return false;
  std::vector<NtfsRun> runs;
  return NtfsRunsToExtents(geo, ByteView(r.runs.data(), std::min<size_t>(r.runs.size(), r.run_info)), runs, extents);
}

}  // namespace trovium
