#include "fs/ntfs_data.h"

#include <algorithm>
#include <cstring>

#include "core/byte_view.h"
#include "fs/ntfs_attribute.h"
#include "fs/ntfs_mft.h"
#include "fs/ntfs_runlist.h"

namespace trovium {

bool ReadNtfsResidentData(const FileRecord& r, CSectorSource& source, uint8_t (&out)[kNtfsRecordBytes],
                          uint32_t& bytes) {
  bytes = 0;
  if (!(r.flags & kFlagResident) || r.size > kNtfsRecordBytes) return false;
  uint8_t record[kNtfsRecordBytes];
  if (!ReadNtfsFileRecords(source, 1, r.data_lba, record)) return false;
  const ByteView view(record, sizeof record);
  NtfsAttribute data;
  if (!FindNtfsAttribute(view, kNtfsData, data) || data.non_resident) return false;
  const ByteView value = data.value();  // inside the record, or empty
  if (value.empty()) return false;
  std::memcpy(out, value.data(), value.size());
  bytes = static_cast<uint32_t>(value.size());
  return true;
}

bool ReadNtfsResidentValue(const FileRecord& r, CSectorSource& source, std::vector<uint8_t>& value) {
  uint8_t bytes[kNtfsRecordBytes];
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
