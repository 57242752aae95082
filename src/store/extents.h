#pragma once
// Where a record's data lies on the device, as runs of sectors, when the
// record itself says so: resident data, a stored extent list, or a found file
// or loose directory that lies in one piece. Everything else is placed by
// the driver of its volume's file system (fs/record_bytes.h).

#include <vector>

#include "store/volume_record.h"

namespace trovium {

// One of 2 sectors at data_lba for resident data; the stored extent list when
// the record carries one; one extent of ceil(size / 512) sectors at data_lba
// for found files and loose directories (none for a loose directory's file
// that has data but no place, data_lba 0). `handled` says whether one of these
// applies; the result says whether it was usable (a damaged stored list is
// not). extents is empty unless the result is true.
bool ExtentsWithoutDriver(const VolumeRecord& v, const FileRecord& r, std::vector<DataExtent>& extents,
                          bool& handled);

// Stores extents as the record's extent list (runs, run_info = count,
// kFlagExtentList), read back by ExtentsWithoutDriver.
void SetStoredExtents(FileRecord& r, const std::vector<DataExtent>& extents);

}  // namespace trovium
