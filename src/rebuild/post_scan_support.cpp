/*
 * Helpers shared by the scan-time steps and the post-scan processing. They build a volume record
 * for the scanned range, read a volume's files under the ParseFileSys switch, and list the mounted
 * volumes of the scanned range from the context or the device list. They also make the per-mode
 * views of a mounted volume and register a volume's file data starts with the hit store.
 */
#include "rebuild/post_scan_support.h"

#include "core/soft_config.h"
#include "fs/device_enum.h"
#include "io/recovery_mode.h"
#include "rebuild/scan_link.h"

namespace trovium {

VolumeRecord ScannedVolumeOf(const ScanParameter& scan) {
  const SourceLocation& at = scan.source.location;
  VolumeRecord v;
  v.device_path = at.device_path;
  v.display_name = at.display_name;
  v.start_lba = at.start_lba;
  v.sector_count = at.sector_count;
  v.view_start = at.view_start;
  v.device_sectors = scan.source.device_sectors;
  v.removable = scan.source.removable ? 1 : 0;
  return v;
}

bool ParseFileSysOn(const PostScanContext& context) {
  return context.parse_file_sys ? context.parse_file_sys() : IsSoftCfgOn("ParseFileSys");
}

bool ReadVolumeFilesFor(VolumeRecord& v, ScanParameter& scan, const PostScanContext& context, bool completed,
                        std::vector<uint64_t>* directory_starts) {
  // With ParseFileSys off the answer is false, and a volume that has no files yet gets only its
  // base records.
  if (!ParseFileSysOn(context)) {
    // Kept without files: still a volume the results can show.
    if (v.files.empty()) AddBaseRecords(v);
    return false;
  }
  return ReadVolumeForScan(v, *scan.hits, &scan.ScanState, completed, directory_starts);
}

VolumeRecord VolumeFromDeviceEntry(const DeviceEntry& e) {
  VolumeRecord v;
  v.role = 2;
  v.fs_kind = e.fs_kind;
  v.start_lba = e.start_lba;
  v.free_sectors = e.free_sectors;
  v.sector_count = e.sector_count;
  v.device_sectors = e.device_sectors;
  v.removable = e.removable != 0 ? 1 : 0;
  v.boot_sector = e.boot_sector;
  v.mounted = 1;
  v.disk_number = e.disk_number;
  v.serial = e.serial;
  v.disk_name = e.disk_name;
  v.display_name = e.display_name;
  v.device_path = e.device_path;
  v.volume_path = e.volume_path;
  v.label = e.label;
  v.fs_name = e.fs_name;
  return v;
}

std::vector<VolumeRecord> MountedVolumesOf(const ScanParameter& scan, const PostScanContext& context) {
  const SourceLocation& at = scan.source.location;
  // Saturating end of the scanned range: when start plus count would wrap, the end is UINT64_MAX.
  const uint64_t to = at.sector_count > UINT64_MAX - at.start_lba ? UINT64_MAX : at.start_lba + at.sector_count;
  if (context.mounted_volumes) return context.mounted_volumes(at.start_lba, to);
  // A view of a device is no disk of the list; an image is in none.
  std::vector<VolumeRecord> out;
  if (at.view_start != 0) return out;
  for (const DeviceEntry& e : VolumeList()) {
    // Matches by device path and a start in [start_lba, to); a volume starting before the scanned
    // range is left out even when it reaches into it.
    if (e.device_path != at.device_path || e.start_lba < at.start_lba || e.start_lba >= to) continue;
    out.push_back(VolumeFromDeviceEntry(e));
  }
  return out;
}

std::vector<VolumeRecord> ViewsForMode(VolumeRecord v, int32_t mode) {
  std::vector<VolumeRecord> out;
  // Marked before splitting and each view again afterwards, so every returned view is mounted
  // whatever SplitExistingDeleted copies.
  v.mounted = 1;
  // In the deleted mode only the split-off view is returned; in the recycle mode only the bin;
  // other modes return v first, then the split-off view.
  if (mode == kModeDeleted) {
    out.push_back(SplitExistingDeleted(v));
  } else if (mode == kModeRecycle) {
    VolumeRecord bin;
    if (KeepOnlyRecycleBin(v, bin)) out.push_back(std::move(bin));
  } else {
    VolumeRecord deleted = SplitExistingDeleted(v);
    out.push_back(std::move(v));
    out.push_back(std::move(deleted));
  }
  for (VolumeRecord& view : out) view.mounted = 1;
  return out;
}

void RegisterFileStarts(HitStore& hits, const VolumeRecord& v) {
  // Index 1 up to the smaller of file_count and files.size(); directories, missing records and
  // files with data_lba 0 add nothing.
  for (uint32_t i = 1; i < v.file_count && i < v.files.size(); ++i) {
    const FileRecord* r = GetRecord(v, i);
    if (r != nullptr && !r->is_dir() && r->data_lba != 0) AddKnownFileStart(hits, r->data_lba);
  }
}

}  // namespace trovium

