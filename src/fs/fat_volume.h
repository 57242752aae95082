#pragma once
// The FAT16 and FAT32 reader: lists existing and deleted entries of a volume
// into its records, supplies file extents for export, the FAT for the
// free-space scan and the volume label.

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "fs/fs_driver.h"
#include "io/sector_source.h"
#include "store/volume_record.h"

namespace trovium {

// Reads the volume (fs_kind 10 or 11) opened by its device_path: the FAT copy
// goes to extra_a, records are inserted and the tree is built. False when the
// boot sector describes no usable volume or the read was stopped. The
// context's scan hits repair deleted FAT32 entries after a completed scan;
// every directory start read goes to its directory_starts sink.
bool ReadFatVolume(VolumeRecord& volume, const FsReadContext& context);

// Extents of a FAT record's data.
bool BuildFatExtents(const VolumeRecord& volume, const FileRecord& record, std::vector<DataExtent>& extents);

// The first FAT of the volume (cut to 128 MiB) for the free-space scan.
bool LoadFatAllocationMap(const VolumeRecord& volume, const std::atomic<int>* stop, AllocationMap& map);

// Sets label from the first sector of the root directory; false when there is none.
bool ReadFatVolumeLabel(CSectorSource& source, VolumeRecord& volume);

}  // namespace trovium
