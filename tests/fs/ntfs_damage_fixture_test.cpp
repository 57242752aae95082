// The NTFS reader on copies of ntfs.img that were moved or damaged: a volume
// beyond the first 2 TiB of its device, a primary MFT whose run claims more
// than the volume holds, an oversized $Bitmap, random damage to the records.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "core/md5.h"
#include "core/text_convert.h"
#include "fs/ntfs_attribute.h"
#include "fs/ntfs_data.h"
#include "fs/ntfs_geometry.h"
#include "fs/ntfs_volume.h"
#include "fs/record_bytes.h"
#include "ntfs_test_support.h"

namespace trovium {
namespace {

using test::ListingByPath;
using test::NtfsVolumeOf;
using test::TempDir;
using test::TestDataPath;

// Checks the NTFS reader against copies of the 48 MiB ntfs.img fixture that were moved on their
// device or had bytes patched. Image loads the fixture into memory, a test patches bytes in place
// (finding an attribute through AttributeOffset), WriteImage puts the copy in a temporary folder,
// and ListingOf opens and reads it. ListingOf reduces each file to path, size and state, so a
// damaged copy's listing can be compared with the untouched one using ==.
constexpr uint64_t kImageSectors = 48ull * 1024 * 1024 / 512;

std::vector<uint8_t> Image() {
  std::vector<uint8_t> bytes(kImageSectors * 512);
  std::ifstream in(TestDataPath("fixtures/ntfs.img"), std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A fixture shorter than 48 MiB gives an empty vector, not a zero-padded one.
  return in.gcount() == static_cast<std::streamsize>(bytes.size()) ? bytes : std::vector<uint8_t>();
}

bool WriteImage(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

// Byte offset of MFT record n's first attribute of `type` in the image.
size_t AttributeOffset(const std::vector<uint8_t>& image, uint32_t record, uint32_t type) {
  // MFT start from the boot sector: sectors per cluster (byte 13) times 512 times the low 16 bits
  // of the MFT cluster (bytes 48-49). For example, 8 sectors per cluster and cluster 4 give 8 *
  // 512 * 4 = 16384. Records are taken as 1024 bytes each.
  const size_t mft = size_t{image[13]} * 512 * (image[48] | image[49] << 8);
  const size_t at = mft + size_t{record} * 1024;
  NtfsAttribute a;
  // Returns 0 when the attribute is missing, so callers check the result with ASSERT_NE against 0.
  if (!FindNtfsAttribute(ByteView(image.data() + at, 1024), type, a)) return 0;
  // The found attribute's bytes point into the image, so the pointer difference is its offset in
  // the file.
  return static_cast<size_t>(a.bytes.data() - image.data());
}

struct Seen {
  std::string path;
  uint64_t size;
  uint16_t state;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> Listing(const VolumeRecord& v) {
  std::vector<Seen> out;
  // Directories get size 0, so only file sizes take part in the comparison.
  for (const auto& [path, r] : ListingByPath(v)) out.push_back({path, r->is_dir() ? 0 : r->size, r->state()});
  return out;
}

// An unreadable volume yields an empty listing, which never equals a real one. `keep` is filled
// only when the read succeeds.
std::vector<Seen> ListingOf(const std::string& path, uint64_t start, uint64_t sectors, VolumeRecord* keep = nullptr) {
  VolumeRecord v;
  if (!NtfsVolumeOf(path, start, sectors, v) || !ReadNtfsVolume(v, {})) return {};
  std::vector<Seen> out = Listing(v);
  if (keep) *keep = std::move(v);
  return out;
}

TEST(NtfsDamageTest, VolumeBeyondTheFirstTwoTebibytes) {
  const std::vector<Seen> expected = ListingOf(TestDataPath("fixtures/ntfs.img"), 0, kImageSectors);
  ASSERT_GT(expected.size(), 30u);
  TempDir dir;
  const std::string path = dir.File("far.img");
  // Written at byte (2^32 + 2048) * 512, just over 2 TiB, so any sector arithmetic cut to 32 bits
  // would read the wrong place.
  const uint64_t start = (1ull << 32) + 2048;  // LBA past what 32 bits hold
  {
    const std::vector<uint8_t> image = Image();
    std::ofstream out(path, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(start * 512));
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    ASSERT_TRUE(out.good());
  }
  VolumeRecord v;
  // Identical to the listing at offset 0, so every volume-relative address was shifted by `start`.
  EXPECT_EQ(ListingOf(path, start, kImageSectors, &v), expected);
  // A non-resident file's content comes from above 2 TiB.
  NtfsGeometry geo;
  ASSERT_TRUE(NtfsGeometryFromVolume(v, geo));
  CSectorSource source;
  ASSERT_TRUE(OpenImage(path, source));
  for (const auto& [name, r] : ListingByPath(v)) {
    if (name != "Work/Reports/dump.log") continue;
    EXPECT_GT(r->data_lba, start);
    std::vector<uint8_t> content;
    EXPECT_TRUE(ReadRecordBytes(v, *r, 0, UINT64_MAX, content));
    EXPECT_EQ(content.size(), 1524399u);
  }
}

TEST(NtfsDamageTest, PrimaryMftRunLongerThanTheVolumeFallsBackToTheMirror) {
  const std::vector<Seen> expected = ListingOf(TestDataPath("fixtures/ntfs.img"), 0, kImageSectors);
  std::vector<uint8_t> image = Image();
  const size_t data = AttributeOffset(image, 0, kNtfsData);
  ASSERT_NE(data, 0u);
  // Header 0x14 means 4 length bytes and 1 offset byte: 0x7FFFFFFF clusters at cluster 4, then
  // 0x00 ends the list. The run list is written at offset 64 of the attribute.
  const uint8_t huge_run[] = {0x14, 0xFF, 0xFF, 0xFF, 0x7F, 0x04, 0x00, 0x00};  // 2^31 clusters at 4
  std::memcpy(&image[data + 64], huge_run, sizeof huge_run);
  TempDir dir;
  ASSERT_TRUE(WriteImage(dir.File("a.img"), image));
  VolumeRecord v;
  EXPECT_EQ(ListingOf(dir.File("a.img"), 0, kImageSectors, &v), expected);
  EXPECT_LT(v.files.size(), 100000u);  // sized from the volume, not from the damaged run
}

TEST(NtfsDamageTest, BitmapSizeMustFitTheVolume) {
  VolumeRecord v;
  ASSERT_TRUE(NtfsVolumeOf(TestDataPath("fixtures/ntfs.img"), 0, kImageSectors, v));
  AllocationMap map;
  ASSERT_TRUE(LoadNtfsAllocationMap(v, nullptr, map));
  EXPECT_EQ(map.form, AllocationMapForm::kClusterBitmap);
  // 1536 bytes hold 12288 bits, one per cluster; 12288 * 4096 bytes is the whole 48 MiB.
  EXPECT_EQ(map.bytes.size(), 1536u);  // 12288 clusters of 4 KiB
  // Bit 0 is cluster 0, which holds the boot sector and so is always in use.
  EXPECT_EQ(map.bytes[0] & 1, 1);

  std::vector<uint8_t> image = Image();
  const size_t data = AttributeOffset(image, 6, kNtfsData);
  ASSERT_NE(data, 0u);
  // Patches the real size at offset 48 of $Bitmap's $DATA (record 6), little-endian. Both 3 GiB
  // and 0 disagree with the 1536 bytes the volume needs. `map` still holds the earlier load, so
  // the check also proves a failed load clears it.
  for (uint64_t size : {uint64_t{3} << 30, uint64_t{0}}) {
    for (int i = 0; i < 8; ++i) image[data + 48 + i] = uint8_t(size >> (8 * i));
    TempDir dir;
    ASSERT_TRUE(WriteImage(dir.File("b.img"), image));
    ASSERT_TRUE(NtfsVolumeOf(dir.File("b.img"), 0, kImageSectors, v));
    EXPECT_FALSE(LoadNtfsAllocationMap(v, nullptr, map));
    EXPECT_TRUE(map.bytes.empty());
  }
}

TEST(NtfsDamageTest, WholeFileIntoAnExactlySizedBuffer) {
  VolumeRecord v;
  ASSERT_TRUE(NtfsVolumeOf(TestDataPath("fixtures/ntfs.img"), 0, kImageSectors, v));
  ASSERT_TRUE(ReadNtfsVolume(v, {}));
  NtfsGeometry geo;
  ASSERT_TRUE(NtfsGeometryFromVolume(v, geo));
  CSectorSource source;
  ASSERT_TRUE(OpenImage(v.device_path, source));
  const auto listed = ListingByPath(v);
  const FileRecord& r = *listed.at("Work/manual.txt");  // 18650 bytes: ends inside a sector
  // 18650 = 36 * 512 + 218, so a read rounded up to whole sectors would write 294 bytes past the
  // buffer.
  ASSERT_EQ(r.size % 512, 218u);
  auto buffer = std::make_unique<uint8_t[]>(r.size);  // no slack: an overrun is caught by ASan
  uint64_t bytes = 0;
  EXPECT_TRUE(ReadRecordBytes(v, r, source, 0, r.size, buffer.get(), bytes));
  EXPECT_EQ(bytes, r.size);
  EXPECT_EQ(ToLowerAscii(Md5Hex(buffer.get(), static_cast<size_t>(bytes))), "cf6f302d07e1a0d2cda1e3cfeb108e41");
}

TEST(NtfsDamageTest, AStopEndsTheReadWithoutATree) {
  VolumeRecord v;
  ASSERT_TRUE(NtfsVolumeOf(TestDataPath("fixtures/ntfs.img"), 0, kImageSectors, v));
  // The stop counter is nonzero before the read starts. The read fails, and no lost-files folder
  // is made.
  const std::atomic<int> stop{2};
  EXPECT_FALSE(ReadNtfsVolume(v, {.stop = &stop}));
  EXPECT_FALSE(IsValidRecord(v, kLostIndex));
}

TEST(NtfsDamageTest, DamagedRecordsListWhatTheyCanAndNeverCrash) {
  const std::vector<uint8_t> clean = Image();
  // Takes the MFT to start at cluster 4, the value AttributeOffset reads from this fixture.
  const size_t mft = size_t{clean[13]} * 512 * 4;
  TempDir dir;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::vector<uint8_t> image = clean;
    std::mt19937 random(seed);
    // Scribble over the user records (16..100): bytes, lengths and offsets.
    for (int n = 0; n < 400; ++n) {
      // random() % 84 picks one of 84 records starting at 16, so system records 0-15 stay intact.
      const size_t record = mft + 1024 * (16 + random() % 84);
      const size_t at = record + random() % 1024;
      switch (random() % 4) {
        case 0: image[at] = uint8_t(random()); break;
        // Four 0xFF bytes near the first attribute can look like an end marker or a huge type or
        // length.
        case 1: std::memset(&image[record + 0x38 + random() % 64], 0xFF, 4); break;
        // Byte 0x14 is the first-attribute offset, so attributes may start anywhere.
        case 2: image[record + 0x14] = uint8_t(random()); break;
        // Several records then claim the same number in 88-95.
        default: image[record + 0x2C] = uint8_t(random() % 8 + 88); break;  // duplicate and looping numbers
      }
    }
    ASSERT_TRUE(WriteImage(dir.File("c.img"), image));
    VolumeRecord v;
    ASSERT_TRUE(NtfsVolumeOf(dir.File("c.img"), 0, kImageSectors, v));
    EXPECT_TRUE(ReadNtfsVolume(v, {}));
    EXPECT_TRUE(IsValidRecord(v, kRootIndex));
    // Every record listed reaches the root, whatever its damaged parent said.
    for (uint32_t i = 1; i < v.file_count; ++i) {
      if (IsValidRecord(v, i) && i != kRootIndex) {
        EXPECT_FALSE(test::PathOf(v, i).empty());
      }
    }
  }
  // Both copies of record 0 gone: nothing to read.
  std::vector<uint8_t> image = clean;
  std::memset(&image[mft], 0, 1024);
  // Cluster 6143 holds the mirror copy in this fixture; clearing both copies leaves no record 0 to
  // start from.
  std::memset(&image[size_t{clean[13]} * 512 * 6143], 0, 1024);
  ASSERT_TRUE(WriteImage(dir.File("d.img"), image));
  VolumeRecord v;
  ASSERT_TRUE(NtfsVolumeOf(dir.File("d.img"), 0, kImageSectors, v));
  EXPECT_FALSE(ReadNtfsVolume(v, {}));
  // A failed read leaves no files counted.
  EXPECT_EQ(v.file_count, 0u);
}

}  // namespace
}  // namespace trovium
