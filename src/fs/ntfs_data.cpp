#include "fs/ntfs_data.h"

#include <algorithm>
#include <cstring>

#include "core/byte_view.h"
#include "fs/ntfs_attribute.h"
#include "fs/ntfs_mft.h"
#include "fs/ntfs_runlist.h"

namespace trovium {

namespace {

// A record spans one 512-byte stride per update-sequence entry after the
// first: 3 entries for 1024 bytes, 9 for 4096. 0 for anything else.
uint32_t RecordBytesAt(CSectorSource& source, uint64_t lba) {
  uint8_t first[kSectorBytes];
  if (!ReadSectors(1, source, first, lba)) return 0;
  const ByteView head(first, sizeof first);
  if (!HasNtfsFileSignature(head)) return 0;
  const uint32_t entries = head.le16_or0(6);
  const uint32_t bytes = entries > 1 ? (entries - 1) * 512 : 0;
  return bytes == kNtfsRecordBytes || bytes == kNtfsMaxRecordBytes ? bytes : 0;
}

}  // namespace

bool ReadNtfsResidentData(const FileRecord& r, CSectorSource& source, uint8_t (&out)[kNtfsMaxRecordBytes],
                          uint32_t& bytes) {
  bytes = 0;
  if (!(r.flags & kFlagResident) || r.size > kNtfsMaxRecordBytes) return false;
  const uint32_t record_bytes = RecordBytesAt(source, r.data_lba);
  uint8_t record[kNtfsMaxRecordBytes];
  if (record_bytes == 0 || !ReadNtfsFileRecords(source, 1, r.data_lba, record, record_bytes)) return false;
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
