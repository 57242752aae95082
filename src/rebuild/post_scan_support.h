#pragma once
// What the steps while scanning and the post-scan processing share: the
// scanned volume, reading a volume's files on the scan's behalf, the mounted
// volumes of the scanned range and the views each mode adds of them.

#include <cstdint>
#include <vector>

#include "rebuild/post_scan.h"
#include "store/volume_record.h"

namespace trovium {

struct DeviceEntry;

// The volume the scan reads (device, range and view, no file system known).
VolumeRecord ScannedVolumeOf(const ScanParameter& scan);

// "ParseFileSys" from the context, else from the configuration.
bool ParseFileSysOn(const PostScanContext& context);

// The files of a volume for this scan (ReadVolumeForScan); false without
// "ParseFileSys" or when its reader fails.
bool ReadVolumeFilesFor(VolumeRecord& v, ScanParameter& scan, const PostScanContext& context, bool completed,
                        std::vector<uint64_t>* directory_starts = nullptr);

// A volume record of a mounted volume from the device list.
VolumeRecord VolumeFromDeviceEntry(const DeviceEntry& e);

// The mounted volumes of the scanned device starting inside the scanned range.
std::vector<VolumeRecord> MountedVolumesOf(const ScanParameter& scan, const PostScanContext& context);

// What a mounted volume read for a scan adds in the mode: mode 2 its deleted
// view, mode 5 its recycle bin (when it has one), other modes the existing
// and then the deleted view. Each is marked mounted.
std::vector<VolumeRecord> ViewsForMode(VolumeRecord v, int32_t mode);

// The data starts of a volume's files become known file starts of the scan.
void RegisterFileStarts(HitStore& hits, const VolumeRecord& v);

}  // namespace trovium

namespace trovium {

struct FreeSpaceMap;

// Modes 2 and 5: the free space of the scanned volume, from the boot sector
// at its start. False when it holds no volume we can read the free space of.
bool LoadScannedFreeSpace(const ScanParameter& scan, FreeSpaceMap& out);

// Opens the scanned device (its view, when the scan reads one) for reading.
bool OpenScannedDevice(const ScanParameter& scan, CSectorSource& source);

}  // namespace trovium
