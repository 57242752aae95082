#pragma once
// Finding the master file table of a volume and reading its records.

#include <cstdint>
#include <vector>

#include "fs/ntfs_geometry.h"
#include "io/sector_source.h"
#include "store/file_record.h"
#include "store/volume_record.h"

namespace trovium {

struct NtfsMftLocation {
  std::vector<DataExtent> extents;  // of $MFT's $DATA, in order
  uint64_t real_size = 0;           // $MFT's $DATA size in bytes
};

// Reads count records of record_bytes (1024 or 4096) at lba into buffer
// (count * record_bytes bytes) and fixes each one up. False when the read
// failed or the size is not a record size; the buffer then holds what could
// be read, zeros elsewhere.
bool ReadNtfsFileRecords(CSectorSource& source, uint32_t count, uint64_t lba, uint8_t* buffer,
                         uint32_t record_bytes);

// After a read of count records at lba failed, reads them again one by one
// into buffer, record `first_number` first: a record that cannot be read whole
// is taken from $MFTMirr when the mirror (may be null) holds it, else left as
// zeros, which no walk takes for a record. Sectors that could not be read and
// records lost are added to errors.
void SalvageNtfsFileRecords(CSectorSource& source, const NtfsGeometry& geo, const NtfsMftLocation* mirror,
                            uint64_t first_number, uint32_t count, uint64_t lba, uint8_t* buffer,
                            VolumeReadErrors& errors);

// $MFT's extents from record 0 at the MFT cluster, else from the copy at the
// mirror cluster. Extents must lie inside the volume.
bool LocateNtfsMft(CSectorSource& source, const NtfsGeometry& geo, NtfsMftLocation& mft);

// $MFTMirr's extents from record 1, tried at the same two places.
bool LocateNtfsMftMirror(CSectorSource& source, const NtfsGeometry& geo, NtfsMftLocation& mirror);

// How many records the MFT holds: its extents' bytes / the record size, no more than its
// $DATA size says and than the volume can hold. 0 when there is none.
uint64_t NtfsMftRecordCount(const NtfsGeometry& geo, const NtfsMftLocation& mft);

}  // namespace trovium
