// A record's bytes by offset and length across its extents, and the choice
// of driver by file-system kind.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "fs/fs_driver.h"
#include "fs/record_bytes.h"

namespace trovium {
namespace {

constexpr uint64_t kImageSectors = 32;

uint8_t ByteAt(uint64_t at) { return static_cast<uint8_t>((at * 7 + at / 512) % 251); }

// A record whose data is the stored extent list {10,3} {2,2} {20,1}, cut to `size`.
FileRecord ListedRecord(uint64_t size) {
  FileRecord r;
  r.flags = kFlagExtentList;
  r.size = size;
  const uint64_t extents[][2] = {{10, 3}, {2, 2}, {20, 1}};
  r.run_info = 3;
  r.runs.assign(48, 0);
  for (size_t i = 0; i < 3; ++i)
    for (size_t b = 0; b < 8; ++b) {
      r.runs[16 * i + b] = static_cast<uint8_t>(extents[i][0] >> (8 * b));
      r.runs[16 * i + 8 + b] = static_cast<uint8_t>(extents[i][1] >> (8 * b));
    }
  return r;
}

std::vector<uint8_t> Expected(uint64_t size) {
  std::vector<uint8_t> out;
  for (uint64_t lba : {10, 11, 12, 2, 3, 20})
    for (uint64_t b = 0; b < kSectorBytes; ++b) out.push_back(ByteAt(lba * kSectorBytes + b));
  out.resize(static_cast<size_t>(size));
  return out;
}

TEST(RecordBytes, OffsetsAndLengthsAcrossExtents) {
  test::TempDir dir;
  std::vector<uint8_t> image(kImageSectors * kSectorBytes);
  for (uint64_t i = 0; i < image.size(); ++i) image[i] = ByteAt(i);
  ASSERT_TRUE(test::WriteFile(dir.File("d.img"), image));
  VolumeRecord v;
  v.fs_kind = kFsNtfs;  // a stored list wins over the driver
  v.device_path = dir.File("d.img");
  v.sector_count = kImageSectors;
  const uint64_t size = 5 * kSectorBytes + 300;
  const FileRecord r = ListedRecord(size);
  const std::vector<uint8_t> all = Expected(size);

  struct Case { uint64_t offset, length; };
  const Case cases[] = {{0, size}, {0, 1}, {1, 511}, {511, 2}, {700, 1200}, {1536, 1024}, {2559, 5000},
                        {size - 1, 10}, {size, 10}, {3, 0}};
  CSectorSource source;
  ASSERT_TRUE(OpenImage(v.device_path, source));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    const uint64_t want = c.offset < size ? std::min(c.length, size - c.offset) : 0;
    // One guard byte past the caller's length must stay untouched.
    std::vector<uint8_t> out(static_cast<size_t>(c.length) + 1, 0xEE);
    uint64_t got = 99;
    EXPECT_TRUE(ReadRecordBytes(v, r, source, c.offset, c.length, out.data(), got));
    EXPECT_EQ(got, want);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got),
                           all.begin() + static_cast<std::ptrdiff_t>(std::min(c.offset, size))));
    EXPECT_EQ(out[static_cast<size_t>(c.length)], 0xEE);
  }
  CloseSource(source);

  std::vector<uint8_t> whole;
  EXPECT_TRUE(ReadRecordBytes(v, r, 0, UINT64_MAX, whole));
  EXPECT_EQ(whole, all);
  // Data that lies past the device's end is a failure, with what came before kept.
  FileRecord longer = ListedRecord(size);
  longer.runs[16 * 2] = 40;  // the last extent beyond the image
  EXPECT_FALSE(ReadRecordBytes(v, longer, 0, UINT64_MAX, whole));
  EXPECT_EQ(whole.size(), 5 * kSectorBytes);
}

TEST(RecordBytes, DriverByKind) {
  EXPECT_STREQ(DriverFor(kFsNtfs)->name, "NTFS");
  EXPECT_STREQ(DriverFor(kFsFat16)->name, "FAT16");
  EXPECT_STREQ(DriverFor(kFsFat32)->name, "FAT32");
  EXPECT_STREQ(DriverFor(kFsExfat)->name, "exFAT");
  for (int32_t kind : {int32_t{kFsUnknown}, int32_t{kFsVirtual}, int32_t{kFsFound}, int32_t{kFsFatDir}, int32_t{kFsExfatDir}, 99})
    EXPECT_EQ(DriverFor(kind), nullptr);
  // Only NTFS keeps data inside its own records.
  EXPECT_NE(DriverFor(kFsNtfs)->read_resident, nullptr);
  EXPECT_EQ(DriverFor(kFsFat32)->read_resident, nullptr);

  // A record of a kind without a driver, carrying nothing, has no extents.
  VolumeRecord v;
  FileRecord r;
  r.size = 10;
  std::vector<DataExtent> extents{{1, 1}};
  EXPECT_FALSE(RecordExtents(v, r, extents));
  EXPECT_TRUE(extents.empty());
  v.fs_kind = kFsNtfs;  // a boot sector that describes nothing
  EXPECT_FALSE(RecordExtents(v, r, extents));
}

}  // namespace
}  // namespace trovium
