#pragma once
// A file's content on an NTFS volume: resident values, and the device extents
// of the others.

#include <cstdint>
#include <vector>

#include "fs/ntfs_geometry.h"
#include "io/sector_source.h"
#include "store/volume_record.h"

namespace trovium {

// The resident $DATA value of the record stored at r.data_lba (records with
// the resident flag). The record's size (1024 or 4096 bytes) is read from its
// update-sequence count. Returns the byte count in `bytes`.
bool ReadNtfsResidentData(const FileRecord& r, CSectorSource& source, uint8_t (&out)[kNtfsMaxRecordBytes],
                          uint32_t& bytes);

// The same as a vector, as the driver interface hands it out.
bool ReadNtfsResidentValue(const FileRecord& r, CSectorSource& source, std::vector<uint8_t>& value);

// The device extents of a record that is not resident: its mapping pairs
// placed on the device.
bool BuildNtfsExtents(const VolumeRecord& v, const FileRecord& r, std::vector<DataExtent>& extents);

}  // namespace trovium
