// Choosing a source: the image rules in 64-bit sectors, the refusals before a
// scan, and the mode a scan of deleted files really runs in.

#include <gtest/gtest.h>

#include "app/source_choice.h"
#include "io/recovery_mode.h"
#include "common/test_support.h"

namespace trovium::app {
namespace {

// Checks how a source is chosen and checked before a scan. ImageEntryFromSize turns an image's
// byte size into a DeviceEntry counted in 64-bit sectors, and MakeImageEntry does the same for a
// file on disk. CheckScanStart refuses a scan in a fixed order, with a text for each refusal.
// EffectiveScanMode picks the mode a scan really runs in from the volume's file system and boot
// sector.
constexpr uint64_t kMiB = 1024ull * 1024;
constexpr uint64_t kGiB = 1024 * kMiB;
constexpr uint64_t kTiB = 1024 * kGiB;

TEST(ImageEntry, SizeRulesIn64BitSectors) {
  struct Case {
    uint64_t bytes;
    ImageCheck check;
    uint64_t sectors;
    int removable;
  } cases[] = {
      {128 * kMiB, ImageCheck::kOk, 262144, 1},             // exactly the least accepted
      {128 * kMiB - 512, ImageCheck::kTooSmall, 0, 0},      // one sector less
      {100 * kGiB, ImageCheck::kOk, 100 * kGiB / 512, 1},   // small enough to count as removable
      {200 * kGiB, ImageCheck::kOk, 200 * kGiB / 512, 0},
      {4 * kTiB, ImageCheck::kOk, 8589934592ull, 0},        // would read as 0 sectors in 32 bits
      {5 * kTiB / 2, ImageCheck::kOk, 5368709120ull, 0},    // would read as 0.5 TiB in 32 bits
  };
  // 128 MiB is 262144 sectors, the least accepted. 100 GiB still counts as removable and 200 GiB
  // does not. 4 TiB is 2^33 sectors, which read 0 when cut to 32 bits. 2.5 TiB is 5368709120
  // sectors, which read 1073741824, half a TiB, when cut to 32 bits.
  for (const Case& c : cases) {
    DeviceEntry e;
    EXPECT_EQ(ImageEntryFromSize("/images/card.img", c.bytes, e), c.check) << c.bytes;
    if (c.check != ImageCheck::kOk) continue;
    EXPECT_EQ(e.sector_count, c.sectors) << c.bytes;
    EXPECT_EQ(e.device_sectors, c.sectors) << c.bytes;
    EXPECT_EQ(e.removable, c.removable) << c.bytes;
    // Every accepted image is a drive named by the last part of its path.
    EXPECT_EQ(e.kind, kDeviceDrive);
    EXPECT_EQ(e.display_name, "card.img");
    EXPECT_EQ(e.device_path, "/images/card.img");
  }
}

TEST(ImageEntry, OpensTheFileReadOnlyAndSaysWhyItFails) {
  test::TempDir dir;
  DeviceEntry e;
  // A missing file and a folder both fail to open.
  EXPECT_EQ(MakeImageEntry(dir.File("missing.img"), e), ImageCheck::kOpenFailed);
  EXPECT_EQ(ImageCheckText(ImageCheck::kOpenFailed), "打开文件失败！");
  EXPECT_EQ(MakeImageEntry(dir.path(), e), ImageCheck::kOpenFailed);  // a folder is no image
  EXPECT_EQ(ImageCheckText(ImageCheck::kTooSmall), "镜像文件太小，必须大于128(MB)！");
  EXPECT_NE(DeviceAccessText("/dev/sdz").find("/dev/sdz"), std::string::npos);
  EXPECT_NE(DeviceAccessText("/dev/sdz").find("disk"), std::string::npos);
  EXPECT_NE(DeviceAccessText("/dev/sdz").find("pkexec"), std::string::npos);

  // The fixture is exactly 128 MiB, the accepted minimum.
  const std::string demo = test::TestDataPath("fixtures/disk-mbr.img");  // exactly 128 MiB
  ASSERT_EQ(MakeImageEntry(demo, e), ImageCheck::kOk);
  EXPECT_EQ(e.sector_count, 262144u);
  EXPECT_EQ(MakeImageEntry(test::TestDataPath("fixtures/fat32.img"), e), ImageCheck::kTooSmall);
}

// Busy workers are reported first, even with nothing selected. A missing selection comes next,
// then a zero in either the range or the device's sector count.
TEST(ScanStart, RefusalsInTheirOrder) {
  DeviceEntry good;
  good.sector_count = good.device_sectors = 1000;
  DeviceEntry empty_range = good;
  empty_range.sector_count = 0;
  DeviceEntry empty_device = good;
  empty_device.device_sectors = 0;
  EXPECT_EQ(CheckScanStart(1, nullptr), ScanRefusal::kWorkersBusy);
  EXPECT_EQ(CheckScanStart(1, &good), ScanRefusal::kWorkersBusy);
  EXPECT_EQ(CheckScanStart(0, nullptr), ScanRefusal::kNoSelection);
  EXPECT_EQ(CheckScanStart(0, &empty_range), ScanRefusal::kZeroCapacity);
  EXPECT_EQ(CheckScanStart(0, &empty_device), ScanRefusal::kZeroCapacity);
  EXPECT_EQ(CheckScanStart(0, &good), ScanRefusal::kNone);
  EXPECT_EQ(ScanRefusalText(ScanRefusal::kWorkersBusy), "上次的数据还未处理完，请稍等几秒钟再点\"开始扫描\"按钮！");
  EXPECT_EQ(ScanRefusalText(ScanRefusal::kNoSelection),
            "请用鼠标左键点击选择一个分区或磁盘，然后在点击\"开始扫描\"按钮！");
  EXPECT_EQ(ScanRefusalText(ScanRefusal::kZeroCapacity), "设备容量为0，不合法！");
  // The good entry has no display name, so the question quotes nothing.
  EXPECT_EQ(ScanNowQuestion(good), "是否立即扫描''？");
}

TEST(ScanStart, DeletedFileModesNeedAFileSystemWithClusters) {
  // Sets one boot-sector byte: offset 13 is the FAT and NTFS sectors-per-cluster byte, and offset
  // 109 is the exFAT cluster-shift byte.
  auto volume = [](int32_t fs, size_t at, uint8_t value) {
    VolumeRecord v;
    v.fs_kind = fs;
    v.boot_sector[at] = value;
    return v;
  };
  struct Case {
    VolumeRecord source;
    int32_t mode;
    int32_t runs_as;
  } cases[] = {
      {volume(kFsNtfs, 13, 8), kModeDeleted, kModeDeleted},
      {volume(kFsNtfs, 13, 0), kModeDeleted, kModePartition},  // no cluster size
      {volume(kFsFat32, 13, 1), kModeRecycle, kModeRecycle},
      {volume(kFsFat16, 13, 0), kModeRecycle, kModePartition},
      {volume(kFsExfat, 109, 3), kModeDeleted, kModeDeleted},
      {volume(kFsExfat, 109, 0), kModeDeleted, kModePartition},
      {volume(kFsUnknown, 13, 8), kModeDeleted, kModePartition},  // a whole drive or unknown volume
      {volume(kFsUnknown, 13, 8), kModeAll, kModeAll},            // other modes stay
      {volume(kFsNtfs, 13, 0), kModeDisk, kModeDisk},
  };
  // The deleted and recycle modes run as partition scans unless the volume is NTFS, FAT or exFAT
  // with a nonzero byte there. The all and disk modes pass through unchanged.
  for (const Case& c : cases) {
    EXPECT_EQ(EffectiveScanMode(c.mode, c.source), c.runs_as) << c.source.fs_kind << " mode " << c.mode;
  }
}

}  // namespace
}  // namespace trovium::app
