#pragma once
// The NTFS driver: every file and directory the master file table still
// describes, existing or deleted, listed into the volume and built into its
// tree from the parent references of the file names.

#include <atomic>

#include "fs/fs_driver.h"
#include "fs/ntfs_data.h"
#include "store/volume_record.h"

namespace trovium {

// Opens volume.device_path, reads the MFT and fills volume.files; then adds
// the root and lost-files records, builds the tree (restoring recycle-bin
// names) and compacts. A stop ends the read, which then fails with the
// records read so far kept and no tree built. False too when the MFT cannot
// be located. Once records were read, the extents of $MFT and $MFTMirr go to
// the context's mft_extents and mirror_extents sinks; those of every index
// met go to index_extents.
bool ReadNtfsVolume(VolumeRecord& volume, const FsReadContext& context);

// The volume name from the $Volume record; false when there is none.
bool ReadNtfsLabel(CSectorSource& source, VolumeRecord& v);

// $Bitmap, one bit per cluster: its size must be nonzero and no more than the
// volume's clusters need; otherwise, or when a read fails, false and empty.
bool LoadNtfsAllocationMap(const VolumeRecord& volume, const std::atomic<int>* stop, AllocationMap& map);

}  // namespace trovium
