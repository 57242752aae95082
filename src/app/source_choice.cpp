/*
 * Turns a chosen image or device path into a device-list entry and gates the start of a scan.
 * MakeImageEntry opens the path read-only, reads its byte size, closes it and hands the size to
 * ImageEntryFromSize, which applies the size rule. ImageCheckText and ScanRefusalText map each
 * result code to its message. EffectiveScanMode then decides whether the requested mode can run on
 * the chosen volume.
 */
#include "app/source_choice.h"

#include <cstdio>
#include <filesystem>

#include "core/byte_view.h"
#include "io/recovery_mode.h"
#include "platform/source_file.h"

namespace trovium::app {

ImageCheck ImageEntryFromSize(const std::string& path, uint64_t size_bytes, DeviceEntry& out) {
  // Integer division drops a partial last sector: 134217728 bytes give 262144 sectors, exactly the
  // minimum, which is accepted.
  const uint64_t sectors = size_bytes / 512;  // 64 bits: images of many TiB
  if (sectors < kMinImageSectors) return ImageCheck::kTooSmall;
  DeviceEntry e;
  e.kind = kDeviceDrive;
  e.display_name = std::filesystem::path(path).filename().string();
  // A path ending in a separator has no file name, so the whole path is shown instead.
  if (e.display_name.empty()) e.display_name = path;
  e.device_path = path;
  e.disk_name = e.display_name;
  e.start_lba = 0;
  e.sector_count = sectors;
  e.device_sectors = sectors;
  e.removable = sectors < kRemovableImageSectors ? 1 : 0;
  // `out` is written only on success; a refused image leaves it as it was.
  out = std::move(e);
  return ImageCheck::kOk;
}

ImageCheck MakeImageEntry(const std::string& path, DeviceEntry& out) {
  const platform::SourceOpenResult opened = platform::OpenSourceReadOnly(path);
  if (opened.fd < 0) {
    // Only a permission refusal on a block device gets the access hint; every other open failure
    // is kOpenFailed.
    return opened.error == platform::OpenError::kPermission && opened.is_block_device ? ImageCheck::kNoAccess
                                                                                       : ImageCheck::kOpenFailed;
  }
  const uint64_t size = platform::SourceSizeBytes(opened.fd);
  platform::CloseSource(opened.fd);
  return ImageEntryFromSize(path, size, out);
}

std::string ImageCheckText(ImageCheck check, const std::string& path) {
  switch (check) {
    case ImageCheck::kOk: return "";
    case ImageCheck::kOpenFailed: return kOpenFileFailedText;
    case ImageCheck::kTooSmall: return kImageTooSmallText;
    case ImageCheck::kNoAccess: return DeviceAccessText(path);
  }
  return "";
}

ScanRefusal CheckScanStart(int live_workers, const DeviceEntry* selected) {
  if (live_workers != 0) return ScanRefusal::kWorkersBusy;
  if (!selected) return ScanRefusal::kNoSelection;
  if (selected->device_sectors == 0 || selected->sector_count == 0) return ScanRefusal::kZeroCapacity;
  return ScanRefusal::kNone;
}

std::string ScanRefusalText(ScanRefusal refusal) {
  switch (refusal) {
    case ScanRefusal::kNone: return "";
    case ScanRefusal::kWorkersBusy: return kWorkersBusyText;
    case ScanRefusal::kNoSelection: return kNoSelectionText;
    case ScanRefusal::kZeroCapacity: return kZeroCapacityText;
  }
  return "";
}

int32_t EffectiveScanMode(int32_t mode, const VolumeRecord& source) {
  // Other modes never depend on the boot sector and pass through unchanged.
  if (mode != kModeDeleted && mode != kModeRecycle) return mode;
  const ByteView boot(source.boot_sector.data(), source.boot_sector.size());
  uint8_t cluster_byte = 0;
  switch (source.fs_kind) {
    case kFsNtfs:
    case kFsFat16:
    case kFsFat32:
      // A boot sector too short for this byte, or a zero there, falls through to partition mode.
      if (boot.u8(13, cluster_byte) && cluster_byte != 0) return mode;
      break;
    case kFsExfat:
      if (boot.u8(109, cluster_byte) && cluster_byte != 0) return mode;
      break;
    default:
      break;
  }
  return kModePartition;
}

std::string ScanNowQuestion(const DeviceEntry& entry) {
  std::string text = "是否立即扫描'";
  text.append(entry.display_name).append("'？");
  return text;
}

std::string ScanStartReportText(const DeviceEntry& entry) {
  char sizes[64];
  // Shifting by 21 turns 512-byte sectors into whole GiB, fractions dropped: 4194304 sectors show
  // as 2(GB).
  std::snprintf(sizes, sizeof sizes, "%llu(GB) %llu(GB)  ", static_cast<unsigned long long>(entry.sector_count >> 21),
                static_cast<unsigned long long>(entry.free_sectors >> 21));
  std::string text = sizes;
  text.append(entry.fs_name).append("  ").append(entry.label);
  return text;
}

std::string DeviceAccessText(const std::string& device_path) {
  const std::string_view format = kDeviceAccessText;
  const size_t at = format.find("%s");
  // The path is spliced in place of the first %s, with the rest of the format after it.
  std::string text(format.substr(0, at));
  text.append(device_path).append(format.substr(at + 2));
  return text;
}

}  // namespace trovium::app
