/*
 * Lists the block disks and their partitions as drive and volume entries, filling each volume's
 * file system kind, label, serial, boot sector and free space from the OS probe, the mount table
 * and the volume's own sector 0. EnumerateDevices runs GetAllPartInfo on a worker thread and joins
 * it at once. GetAllPartInfo replaces the process-wide lists under their mutex, then publishes
 * kEnumDone or kEnumStop through the shared status. Callers get copies of those lists, filtered by
 * list type. An atomic flag turns away a second enumeration while one is running.
 */
#include "fs/device_enum.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>
#include <thread>

#include "core/byte_view.h"
#include "core/report.h"
#include "core/soft_config.h"
#include "core/text_convert.h"
#include "io/boot_sector.h"
#include "io/progress.h"
#include "io/recovery_mode.h"
#include "io/sector_source.h"
#include "io/sizes.h"
#include "store/volume_record.h"

namespace trovium {
namespace {

// Byte cap on the joined vendor and model name, applied before AnsiToUtf8.
constexpr size_t kDriveNameLimit = 4095;

// Results of the last enumeration. GetAllPartInfo replaces both lists whole under lock; DriveList
// and VolumeList return copies under the same lock.
struct DeviceLists {
  std::mutex lock;
  std::vector<DeviceEntry> drives;
  std::vector<DeviceEntry> volumes;
};

DeviceLists& Lists() {
  static DeviceLists lists;
  return lists;
}

// Only one enumeration (and its progress display) at a time.
std::atomic<bool> g_enumerating{false};

// A null status can never ask for a stop.
bool StopAsked(const std::atomic<int>* status) { return status && status->load() == kEnumStop; }

// Lengths must match, then each byte is compared through tolower, so "VFAT" equals "vfat" but
// "vfat " does not.
bool EqualsNoCase(const std::string& a, const char* b) {
  size_t n = std::char_traits<char>::length(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string TrimTrailingBlanks(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

// True when NextCodePoint accepts every sequence up to the end; an empty string counts as valid.
bool IsValidUtf8(const std::string& s) {
  size_t pos = 0;
  char32_t cp = 0;
  while (pos < s.size()) {
    if (!NextCodePoint(s, pos, cp)) return false;
  }
  return true;
}

// Counts the steps NextCodePoint takes to reach the end; neither its result nor the decoded value
// is used.
size_t CountChars(const std::string& s) {
  size_t pos = 0, n = 0;
  char32_t cp = 0;
  while (pos < s.size()) {
    NextCodePoint(s, pos, cp);
    ++n;
  }
  return n;
}

// The OS names that leave the FAT width to a version string or to the boot sector.
bool IsFatFamily(const std::string& fs_name) {
  return EqualsNoCase(fs_name, "vfat") || EqualsNoCase(fs_name, "msdos") || EqualsNoCase(fs_name, "fat") ||
         EqualsNoCase(fs_name, "fat32");
}

// The serial the volume's boot sector carries, as the OS reports it (the low
// half of NTFS's 64-bit serial).
uint32_t SerialFromBootSector(const std::array<uint8_t, kSectorBytes>& boot, int32_t fs_kind) {
  const ByteView v(boot.data(), boot.size());
  // FAT16 and FAT32 keep their serials at different places, so the width in fs_kind picks the
  // field; a failed decode or any other kind gives 0.
  switch (fs_kind) {
    case kFsNtfs:
      if (const std::optional<NtfsBoot> b = DecodeNtfsBoot(v)) return static_cast<uint32_t>(b->serial);
      break;
    case kFsFat16:
      if (const std::optional<FatBoot> b = DecodeFatBoot(v)) return b->fat16_serial;
      break;
    case kFsFat32:
      if (const std::optional<FatBoot> b = DecodeFatBoot(v)) return b->fat32_serial;
      break;
    case kFsExfat:
      if (const std::optional<ExfatBoot> b = DecodeExfatBoot(v)) return b->serial;
      break;
    default: break;
  }
  return 0;
}

// libblkid prints these serials as hex ("1234-ABCD", "0123456789ABCDEF").
bool SerialFromUuid(const std::string& uuid, uint32_t& serial) {
  // Hex digits accumulate and dashes are skipped; only the low 32 bits are kept. So "1234-ABCD"
  // gives 0x1234ABCD and "0123456789ABCDEF" gives 0x89ABCDEF. A non-hex character, a 17th digit,
  // or no digits at all returns false and leaves serial unchanged.
  uint64_t value = 0;
  size_t digits = 0;
  for (char c : uuid) {
    if (c == '-') continue;
    int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
            : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
            : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                        : -1;
    if (d < 0 || ++digits > 16) return false;
    value = (value << 4) | static_cast<uint64_t>(d);
  }
  if (digits == 0) return false;
  serial = static_cast<uint32_t>(value);
  return true;
}

// Sector 0 of the volume through its own node, read-only.
bool ReadVolumeBootSector(const std::string& volume_path, std::array<uint8_t, kSectorBytes>& out) {
  // When the node cannot be opened, out is left as it was; a failed read zero-fills it instead of
  // leaving part of a sector.
  CSectorSource source;
  if (!OpenImage(volume_path, source)) return false;
  bool ok = ReadSectors(1, source, out.data(), 0);
  if (!ok) out.fill(0);
  return ok;
}

// The file system of a boot sector when the OS could not name it.
bool FsFromBootSector(const std::array<uint8_t, kSectorBytes>& boot, std::string& fs_name, int32_t& fs_kind) {
  // Both FAT widths get the name "vfat", so only fs_kind tells them apart.
  switch (BootSectorKind(ByteView(boot.data(), boot.size()))) {
    case BootKind::kNtfs: fs_name = "ntfs", fs_kind = kFsNtfs; return true;
    case BootKind::kFat16: fs_name = "vfat", fs_kind = kFsFat16; return true;
    case BootKind::kFat32: fs_name = "vfat", fs_kind = kFsFat32; return true;
    case BootKind::kExfat: fs_name = "exfat", fs_kind = kFsExfat; return true;
    case BootKind::kNone: break;
  }
  return false;
}

// Label, file system, serial, boot sector and free space of one volume.
// Without the node (no permission) only what the mount table says is known.
void FillVolumeInfo(DeviceEntry& v, const platform::MountPlace& mount) {
  platform::VolumeProbe probe;
  platform::OpenError why = platform::OpenError::kNone;
  const bool probed = platform::ProbeVolume(v.volume_path, probe, &why);
  // A failed probe that left why at kNone still counts as a readable node; any other open error
  // skips the boot-sector read.
  const bool node_readable = probed || why == platform::OpenError::kNone;

  std::array<uint8_t, kSectorBytes> boot{};
  const bool have_boot = node_readable && ReadVolumeBootSector(v.volume_path, boot);

  std::string version;
  if (probed) {
    v.fs_name = probe.type;
    version = probe.version;
    // A label that is not valid UTF-8 is taken as ANSI and converted.
    v.label = IsValidUtf8(probe.label) ? probe.label : AnsiToUtf8(probe.label);
  } else if (!mount.fs_type.empty() && mount.fs_type != "fuseblk") {
    v.fs_name = mount.fs_type;
  }
  v.fs_kind = FsKindFromOsName(v.fs_name, version);
  // The boot sector decides when the OS named no file system, or a FAT
  // without its width.
  std::string boot_fs;
  int32_t boot_kind = 0;
  // The boot sector only fills in a kind of 0. An empty name takes both its name and kind. A
  // FAT-family name such as "vfat" with no version takes only the FAT16 or FAT32 width. Any other
  // name keeps kind 0.
  if (v.fs_kind == 0 && have_boot && FsFromBootSector(boot, boot_fs, boot_kind)) {
    if (v.fs_name.empty()) {
      v.fs_name = boot_fs;
      v.fs_kind = boot_kind;
    } else if (IsFatFamily(v.fs_name) && (boot_kind == kFsFat16 || boot_kind == kFsFat32)) {
      v.fs_kind = boot_kind;
    }
  }
  // The boot sector is kept only for a recognised file system.
  if (v.fs_kind != 0 && have_boot) v.boot_sector = boot;
  // A parseable probe UUID takes priority over the boot sector's serial field.
  if (v.fs_kind != 0 && !(probed && SerialFromUuid(probe.uuid, v.serial))) {
    v.serial = SerialFromBootSector(v.boot_sector, v.fs_kind);
  }
  // The default label goes only to volumes whose file system has a name.
  if (!v.fs_name.empty() && v.label.empty()) v.label = kDefaultVolumeLabel;
  v.mount_point = mount.mount_point;
  v.free_sectors = platform::TotalFreeBytes(mount.mount_point) / kSectorBytes;
}

void PostVolumeProgress(uint32_t found, const DeviceEntry& v) {
  ProgressReport report{};
  report.reportKind = kProgressPartitions;
  report.partitions.partitionsFound = found;
  report.partitions.driveLetter = 0;  // partitions have names, not letters
  SetProgressText(report.partitions.fileSystem, v.fs_name, kPartitionFieldChars);
  SetProgressText(report.partitions.label, v.label, kPartitionFieldChars);
  PostProgress(report);
}

// Physical buses are named from vendor and model. Virtual buses, and physical ones with both
// fields blank, fall back to the device path. Only USB and MMC drives count as removable.
DeviceEntry DriveEntry(const platform::BlockDisk& d, uint32_t number) {
  DeviceEntry e;
  e.kind = kDeviceDrive;
  e.disk_number = number;
  e.device_path = d.device_path;
  e.bus = platform::BusTypeName(d.bus);
  std::string name;
  switch (d.bus) {
    case platform::BusType::kAta:
    case platform::BusType::kScsi:
    case platform::BusType::kUsb:
    case platform::BusType::kNvme:
    case platform::BusType::kMmc:
      name = DriveNameFromVendorModel(d.vendor, d.model);
      break;
    default:  // virtual buses and loop devices are named by their node
      break;
  }
  e.display_name = e.disk_name = name.empty() ? d.device_path : name;
  e.start_lba = 0;
  // Whole sectors only; a byte remainder is dropped.
  e.sector_count = e.device_sectors = d.size_bytes / kSectorBytes;
  e.removable = d.bus == platform::BusType::kUsb || d.bus == platform::BusType::kMmc ? 1 : 0;
  return e;
}

// drive_letter holds the partition name, and the disk's identity is copied from the drive entry.
DeviceEntry VolumeEntry(const DeviceEntry& drive, const platform::BlockDisk& d, const std::string& name,
                        const std::string& node, uint64_t start, uint64_t count) {
  DeviceEntry v;
  v.kind = kDeviceVolume;
  v.start_lba = start;
  v.sector_count = count;
  v.drive_letter = name;
  v.volume_path = node;
  v.disk_number = drive.disk_number;
  v.disk_name = drive.disk_name;
  v.device_path = drive.device_path;
  v.device_sectors = drive.device_sectors;
  v.bus = drive.bus;
  // Memory cards are removable media even where the kernel flag says otherwise.
  v.removable = d.removable || d.bus == platform::BusType::kMmc ? 1 : 0;
  return v;
}

}  // namespace

// "fat32" and "fat" map directly. Other FAT-family names need a version, so "vfat" with "FAT12"
// gives kFsFat16, and "msdos" with no version gives kFsUnknown.
int32_t FsKindFromOsName(const std::string& fs_name, const std::string& version) {
  if (EqualsNoCase(fs_name, "ntfs") || EqualsNoCase(fs_name, "ntfs3")) return kFsNtfs;
  if (EqualsNoCase(fs_name, "exfat")) return kFsExfat;
  if (EqualsNoCase(fs_name, "fat32")) return kFsFat32;
  if (EqualsNoCase(fs_name, "fat")) return kFsFat16;
  if (IsFatFamily(fs_name)) {
    if (EqualsNoCase(version, "FAT32")) return kFsFat32;
    if (EqualsNoCase(version, "FAT16") || EqualsNoCase(version, "FAT12")) return kFsFat16;
  }
  return kFsUnknown;
}

// Trailing blanks are trimmed and a space is added only when both parts remain: "ATA  " and "Disk"
// give "ATA Disk", and "" and "Disk" give "Disk".
std::string DriveNameFromVendorModel(const std::string& vendor, const std::string& model) {
  std::string v = TrimTrailingBlanks(vendor), m = TrimTrailingBlanks(model);
  std::string name = v;
  if (!v.empty() && !m.empty()) name += ' ';
  name += m;
  if (name.size() > kDriveNameLimit) name.resize(kDriveNameLimit);
  return AnsiToUtf8(name);
}

// A label of 1 to kMaxLabelChars characters is shown, otherwise none. So "DATA", "sdb1", "vfat"
// gives "DATA (sdb1: vfat)", and an empty label gives " (sdb1: vfat)".
std::string VolumeDisplayName(const std::string& label, const std::string& partition, const std::string& fs_name) {
  size_t chars = CountChars(label);
  std::string name = chars >= 1 && chars <= kMaxLabelChars ? label : std::string();
  return name + " (" + partition + ": " + fs_name + ")";
}

// Disks past kMaxDrives are dropped, and a drive's index is its disk number. Only a stop seen
// while walking partitions, or a stop with no drives, returns false.
bool CollectDevices(const platform::BlockDeviceRoots& roots, const std::atomic<int>* status,
                    std::vector<DeviceEntry>& drives, std::vector<DeviceEntry>& volumes) {
  drives.clear();
  volumes.clear();
  std::vector<platform::BlockDisk> disks = platform::ListBlockDisks(roots);
  if (disks.size() > kMaxDrives) disks.resize(kMaxDrives);
  for (uint32_t i = 0; i < disks.size(); ++i) drives.push_back(DriveEntry(disks[i], i));
  if (drives.empty()) return !StopAsked(status);

  for (size_t i = 0; i < disks.size(); ++i) {
    const platform::BlockDisk& d = disks[i];
    std::vector<DeviceEntry> found;
    for (const platform::BlockPartition& p : d.partitions) {
      if (StopAsked(status)) return false;
      // The container of logical partitions shows up as a 1 KiB partition.
      if (p.sector_count <= 2) continue;
      DeviceEntry v = VolumeEntry(drives[i], d, p.name, p.device_path, p.start_sector, p.sector_count);
      FillVolumeInfo(v, p.mount);
      found.push_back(std::move(v));
    }
    if (d.partitions.empty()) {
      if (StopAsked(status)) return false;
      // A disk formatted without a partition table is one volume.
      DeviceEntry v = VolumeEntry(drives[i], d, d.name, d.device_path, 0, drives[i].device_sectors);
      FillVolumeInfo(v, d.mount);
      // A partitionless disk becomes a volume only when a file system was named.
      if (!v.fs_name.empty()) found.push_back(std::move(v));
    }
    // Display names are built after FillVolumeInfo has set the label and file system, and progress
    // counts the volumes in the order they are added.
    for (DeviceEntry& v : found) {
      v.display_name = VolumeDisplayName(v.label, v.drive_letter, v.fs_name);
      volumes.push_back(std::move(v));
      PostVolumeProgress(static_cast<uint32_t>(volumes.size()), volumes.back());
    }
  }
  return true;
}

void GetAllPartInfo(const platform::BlockDeviceRoots& roots, std::atomic<int>& status) {
  std::vector<DeviceEntry> drives, volumes;
  const bool completed = CollectDevices(roots, &status, drives, volumes);
  const bool ok = completed && !drives.empty();
  // A stopped or empty enumeration publishes empty lists, so readers never see a partial set.
  if (!ok) {
    drives.clear();
    volumes.clear();
  }
  {
    DeviceLists& lists = Lists();
    std::lock_guard<std::mutex> hold(lists.lock);
    lists.drives = std::move(drives);
    lists.volumes = std::move(volumes);
  }
  // Status is stored after the lists are published, so a thread seeing kEnumDone finds them
  // filled.
  status.store(ok ? kEnumDone : kEnumStop);
}

void GetAllPartInfoThread(std::atomic<int>& status, const platform::BlockDeviceRoots& roots) {
  WorkerScope scope("GetAllPartInfoThread");
  GetAllPartInfo(roots, status);
}

std::vector<DeviceEntry> DriveList() {
  DeviceLists& lists = Lists();
  std::lock_guard<std::mutex> hold(lists.lock);
  return lists.drives;
}

std::vector<DeviceEntry> VolumeList() {
  DeviceLists& lists = Lists();
  std::lock_guard<std::mutex> hold(lists.lock);
  return lists.volumes;
}

// usb_only overrides list_type. The removable list puts volumes before drives, and an unknown type
// gives all volumes followed by all drives.
std::vector<DeviceEntry> SelectDeviceList(int list_type, bool usb_only, const std::vector<DeviceEntry>& drives,
                                          const std::vector<DeviceEntry>& volumes) {
  std::vector<DeviceEntry> out;
  if (usb_only) list_type = kListRemovable;
  switch (list_type) {
    case kListVolumes:
      out = volumes;
      break;
    case kListDrives:
      out = drives;
      break;
    case kListRemovable:
      for (const DeviceEntry& v : volumes)
        if (v.removable) out.push_back(v);
      for (const DeviceEntry& d : drives)
        if (d.removable) out.push_back(d);
      break;
    default:
      out = volumes;
      out.insert(out.end(), drives.begin(), drives.end());
      break;
  }
  return out;
}

int DeviceListTypeForMode(int32_t recovery_mode) {
  switch (recovery_mode) {
    case kModeDeleted:
    case kModePartition:
    case kModeRecycle: return kListVolumes;
    case kModeUsb: return kListRemovable;
    case kModeDisk: return kListDrives;
    default: return kListAll;
  }
}

bool EnumerateDevices(int list_type, std::vector<DeviceEntry>& out, const platform::BlockDeviceRoots& roots) {
  // exchange returns true when another enumeration holds the flag, and that caller gets false
  // without waiting.
  if (g_enumerating.exchange(true)) return false;
  std::atomic<int> status{kEnumRunning};
  // The worker is joined at once, so the status and roots captured by reference outlive it.
  std::thread worker([&] { GetAllPartInfoThread(status, roots); });
  worker.join();
  const bool done = status.load() == kEnumDone;
  // The lists are read even after a stop; being empty then, they make the result false.
  out = SelectDeviceList(list_type, IsSoftCfgOn("ShowUsbDev"), DriveList(), VolumeList());
  g_enumerating.store(false);
  return done && !out.empty();
}

// Start LBAs in [from, to) match. out is appended to, not cleared, and the result tests out as a
// whole.
bool VolumesOnDiskRange(uint32_t disk_number, uint64_t from, uint64_t to, std::vector<DeviceEntry>& out) {
  for (const DeviceEntry& v : VolumeList()) {
    if (v.disk_number == disk_number && v.start_lba >= from && v.start_lba < to) out.push_back(v);
  }
  return !out.empty();
}

}  // namespace trovium
