#pragma once
// Choosing what to scan: a disk image added to the device list, the checks
// before a scan starts, and the mode a scan really runs in.

#include <cstdint>
#include <string>

#include "fs/device_enum.h"
#include "store/volume_record.h"

namespace trovium::app {

inline constexpr char kOpenFileFailedText[] = "打开文件失败！";
inline constexpr char kImageTooSmallText[] = "镜像文件太小，必须大于128(MB)！";
inline constexpr char kWorkersBusyText[] = "上次的数据还未处理完，请稍等几秒钟再点\"开始扫描\"按钮！";
inline constexpr char kNoSelectionText[] = "请用鼠标左键点击选择一个分区或磁盘，然后在点击\"开始扫描\"按钮！";
inline constexpr char kZeroCapacityText[] = "设备容量为0，不合法！";
// How to get access to a block device that cannot be opened.
inline constexpr char kDeviceAccessText[] =
    "无法读取设备“%s”：没有访问权限。\n请将当前用户加入 disk 组（sudo usermod -aG disk $USER，重新登录后生效），"
    "或通过 pkexec 启动本程序。";

// Images smaller than this (in 512-byte sectors, 128 MiB) are refused.
inline constexpr uint64_t kMinImageSectors = 0x40000;
// Images below this many sectors (about 135 GiB) count as removable media.
inline constexpr uint64_t kRemovableImageSectors = 0x10E00000;

// kNoAccess: a block device this user may not read (the text says how to get access).
enum class ImageCheck { kOk = 0, kOpenFailed, kTooSmall, kNoAccess };

// Opens `path` read-only and makes its device entry: a drive named after the
// file, its full path as device path, its size in 64-bit sectors. The text
// to show when it fails is ImageCheckText.
ImageCheck MakeImageEntry(const std::string& path, DeviceEntry& out);
// The same from a known size in bytes (the rule alone, for tests).
ImageCheck ImageEntryFromSize(const std::string& path, uint64_t size_bytes, DeviceEntry& out);
std::string ImageCheckText(ImageCheck check, const std::string& path = std::string());

enum class ScanRefusal { kNone = 0, kWorkersBusy, kNoSelection, kZeroCapacity };

// The checks before a scan starts, in their order: workers of the last job
// still alive, nothing selected, a device of no sectors.
ScanRefusal CheckScanStart(int live_workers, const DeviceEntry* selected);
std::string ScanRefusalText(ScanRefusal refusal);

// Modes 2 and 5 read the free clusters of one file system: they run as mode
// 3 on anything else (a whole drive, an unknown or unformatted volume, a
// boot sector that gives no cluster size).
int32_t EffectiveScanMode(int32_t mode, const VolumeRecord& source);

// "是否立即扫描'%s'？"
std::string ScanNowQuestion(const DeviceEntry& entry);

// The report of a scan start (event 12): sizes in GiB, file-system name and label.
std::string ScanStartReportText(const DeviceEntry& entry);

// The text shown when a block device could not be opened for reading.
std::string DeviceAccessText(const std::string& device_path);

}  // namespace trovium::app
