#include "store/extents.h"

#include "core/byte_view.h"
#include "io/sizes.h"

namespace trovium {

namespace {

constexpr uint64_t kResidentSectors = 2;  // the file record holding the value
constexpr size_t kStoredExtentBytes = 16;  // start LBA and sector count, 64-bit each

bool StoredExtents(const FileRecord& r, std::vector<DataExtent>& extents) {
  const ByteView runs(r.runs.data(), r.runs.size());
  const uint64_t count = r.run_info;
  if (count == 0 || count > runs.size() / kStoredExtentBytes) return false;  // count must fit the stored bytes
  extents.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    DataExtent e;
    if (!runs.le64(kStoredExtentBytes * i, e.start_lba) || !runs.le64(kStoredExtentBytes * i + 8, e.sector_count))
      return false;
    extents.push_back(e);
  }
  return true;
}

}  // namespace

void SetStoredExtents(FileRecord& r, const std::vector<DataExtent>& extents) {
  r.runs.assign(extents.size() * kStoredExtentBytes, 0);
  for (size_t i = 0; i < extents.size(); ++i) {
    for (size_t b = 0; b < 8; ++b) {
      r.runs[kStoredExtentBytes * i + b] = static_cast<uint8_t>(extents[i].start_lba >> (8 * b));
      r.runs[kStoredExtentBytes * i + 8 + b] = static_cast<uint8_t>(extents[i].sector_count >> (8 * b));
    }
  }
  r.run_info = static_cast<uint32_t>(extents.size());
  r.flags |= kFlagExtentList;
}

bool ExtentsWithoutDriver(const VolumeRecord& v, const FileRecord& r, std::vector<DataExtent>& extents,
                          bool& handled) {
  extents.clear();
  handled = true;
  bool ok = false;
  if (r.flags & kFlagResident) {
    extents.push_back({r.data_lba, kResidentSectors});
    ok = true;
  } else if (r.flags & kFlagExtentList) {
    ok = StoredExtents(r, extents);
  } else if (v.fs_kind == kFsFound || v.fs_kind == kFsFatDir || v.fs_kind == kFsExfatDir) {
    // A loose directory's file whose first cluster lies off the device has
    // no place (data_lba 0): its data is not read from LBA 0 instead.
    const bool placed = r.data_lba != 0 || r.size == 0 || v.fs_kind == kFsFound;
    if (placed) extents.push_back({r.data_lba, SectorsFor(r.size)});
    ok = placed;
  } else {
    handled = false;
  }
  if (!ok) extents.clear();
  return ok;
}

}  // namespace trovium
