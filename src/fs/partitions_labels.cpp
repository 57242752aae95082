/*
 * Fills a volume's serial and label from its stored boot-sector copy and, for NTFS, from the
 * $VOLUME_NAME attribute of MFT record 3. SetSerialFromBootSector picks the decoder by fs_kind.
 * ReadVolumeLabel dispatches to the kind's driver and falls back to the default label.
 */
#include <algorithm>
#include <optional>

#include "core/text_convert.h"
#include "fs/fs_driver.h"
#include "fs/ntfs_attribute.h"
#include "fs/ntfs_mft.h"
#include "fs/ntfs_volume.h"
#include "fs/partitions.h"
#include "io/boot_sector.h"

namespace trovium {

namespace {

constexpr size_t kMaxNtfsLabelChars = 259;

ByteView Boot(const VolumeRecord& v) { return ByteView(v.boot_sector.data(), v.boot_sector.size()); }

}  // namespace

void SetSerialFromBootSector(VolumeRecord& v) {
  const ByteView b = Boot(v);
  v.serial = 0;
  switch (v.fs_kind) {
    case kFsExfat:
      if (const std::optional<ExfatBoot> boot = DecodeExfatBoot(b)) v.serial = boot->serial;
      break;
    case kFsFat16:
      if (const std::optional<FatBoot> boot = DecodeFatBoot(b)) v.serial = boot->fat16_serial;
      break;
    case kFsFat32:
      if (const std::optional<FatBoot> boot = DecodeFatBoot(b)) v.serial = boot->fat32_serial;
      break;
    case kFsNtfs:  // the low half, as the OS shows it
      if (const std::optional<NtfsBoot> boot = DecodeNtfsBoot(b)) v.serial = static_cast<uint32_t>(boot->serial);
      break;
    default: break;
  }
}

bool ReadNtfsLabel(CSectorSource& source, VolumeRecord& v) {
  NtfsGeometry geo;
  NtfsMftLocation mft;
  if (!NtfsGeometryFromVolume(v, geo) || !LocateNtfsMft(source, geo, mft) || mft.extents.empty()) return false;
  // Sized for the largest record size; only geo.record_bytes of it are read and viewed. Record 3
  // is looked for in the MFT's first extent.
  uint8_t record[kNtfsMaxRecordBytes];  // record 3, $Volume
  const ByteView view(record, geo.record_bytes);
  if (!ReadNtfsFileRecords(source, 1, mft.extents[0].start_lba + 3 * geo.record_sectors(), record,
                           geo.record_bytes) ||
      !HasNtfsFileSignature(view))
    return false;
  NtfsAttribute name;
  if (!FindNtfsAttribute(view, kNtfsVolumeName, name) || name.non_resident) return false;
  const ByteView value = name.value();
  // Keeps whole UTF-16 units only, at most 259 of them: a 9-byte value keeps 8 bytes, which is
  // four units.
  v.label = Utf16LeToUtf8(value.sub(0, 2 * std::min<size_t>(value.size() / 2, kMaxNtfsLabelChars)));
  return !v.label.empty();
}

void ReadVolumeLabel(CSectorSource& source, VolumeRecord& v) {
  v.label.clear();
  // With no driver for the kind, nothing is read and the default label is used.
  if (const FsDriver* driver = DriverFor(v.fs_kind)) driver->read_label(source, v);
  if (v.label.empty()) v.label = kDefaultVolumeLabel;
}

}  // namespace trovium
