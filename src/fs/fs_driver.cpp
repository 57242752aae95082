/*
 * Maps a volume's fs_kind to one of four constant tables of function pointers for reading files,
 * placing data, reading labels and loading allocation maps. FAT16 and FAT32 share every function
 * and differ in name alone. Only NTFS supplies a resident-value reader.
 */
#include "fs/fs_driver.h"

#include "fs/exfat_volume.h"
#include "fs/fat_volume.h"
#include "fs/ntfs_volume.h"

namespace trovium {

namespace {

constexpr FsDriver kNtfsDriver{"NTFS", &ReadNtfsVolume, &BuildNtfsExtents, &ReadNtfsLabel,
                               &LoadNtfsAllocationMap, &ReadNtfsResidentValue};
constexpr FsDriver kFat16Driver{"FAT16", &ReadFatVolume, &BuildFatExtents, &ReadFatVolumeLabel,
                                &LoadFatAllocationMap, nullptr};
constexpr FsDriver kFat32Driver{"FAT32", &ReadFatVolume, &BuildFatExtents, &ReadFatVolumeLabel,
                                &LoadFatAllocationMap, nullptr};
constexpr FsDriver kExfatDriver{"exFAT", &ReadExfatVolume, &BuildExfatExtents, &ReadExfatVolumeLabel,
                                &LoadExfatAllocationMap, nullptr};

}  // namespace

const FsDriver* DriverFor(int32_t fs_kind) {
  switch (fs_kind) {
    case kFsNtfs: return &kNtfsDriver;
    case kFsFat16: return &kFat16Driver;
    case kFsFat32: return &kFat32Driver;
    case kFsExfat: return &kExfatDriver;
    // Any other kind gets null.
    default: return nullptr;
  }
}

}  // namespace trovium
