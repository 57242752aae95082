// The free space of the scanned volume, for the deleted-file and recycle-bin modes.
#include "fs/partitions.h"
#include "rebuild/post_scan_support.h"
#include "rebuild/free_clusters.h"

namespace trovium {

// The device path and view start of the scan's source are opened as one image view, so the sector
// numbers read later are relative to that view.
bool OpenScannedDevice(const ScanParameter& scan, CSectorSource& source) {
  const SourceLocation& at = scan.source.location;
  return OpenImageView(at.device_path, at.view_start, source);
}

// The scanned volume's boot sector is read afresh and the device is closed before the map is
// built. The file-system kind comes from those bytes, not from the record; false when the device
// cannot be opened or read.
bool LoadScannedFreeSpace(const ScanParameter& scan, FreeSpaceMap& out) {
  VolumeRecord v = ScannedVolumeOf(scan);
  CSectorSource source;
  if (!OpenScannedDevice(scan, source)) return false;
  const bool read = ReadSectors(1, source, v.boot_sector.data(), v.start_lba);
  CloseSource(source);
  if (!read) return false;
  v.fs_kind = FsKindOfBootSector(ByteView(v.boot_sector.data(), v.boot_sector.size()));
  return LoadFreeSpaceMap(v, &scan.ScanState, out);
}

}  // namespace trovium
