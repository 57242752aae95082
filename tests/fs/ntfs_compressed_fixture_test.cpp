// Reading pieces of the files of tests/data/ntfs-compressed.sh at any offset:
// compressed units, holes and bytes past the valid data length give what
// Sleuth Kit's icat gives for the same bytes; the records carry the
// compression and the valid data length.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/test_support.h"
#include "fs/ntfs_volume.h"
#include "fs/record_bytes.h"
#include "ntfs_test_support.h"

namespace trovium {
namespace {

constexpr char kImage[] = "ntfs-compressed.img";
constexpr uint64_t kVolumeSectors = 12 * 2048;

// icat of the file at `path`, found through fls.
std::string IcatByPath(const std::string& image, const std::string& path) {
  const test::CommandResult fls = test::RunCommand("fls -r -p '" + image + "' | grep -P '\\t" + path + "$'");
  const size_t space = fls.out.find(' ');
  const size_t colon = fls.out.find(':');
  if (space == std::string::npos || colon == std::string::npos) return {};
  return test::RunCommand("icat '" + image + "' " + fls.out.substr(space + 1, colon - space - 1)).out;
}

TEST(NtfsCompressedTest, PiecesReadAsIcatReadsThem) {
  ASSERT_TRUE(test::RequireTool("fls"));
  ASSERT_TRUE(test::RequireTool("icat"));
  const std::string image = test::TestDataPath(kImage);
  VolumeRecord v;
  ASSERT_TRUE(test::NtfsVolumeOf(image, 0, kVolumeSectors, v));
  ASSERT_TRUE(ReadNtfsVolume(v, {}));
  const auto listed = test::ListingByPath(v);

  struct Case {
    const char* path;
    bool compressed;
    bool partly_valid;
  };
  const Case cases[] = {
      {"packed/text.txt", true, false},     {"packed/mixed.dat", true, false}, {"packed/small.txt", true, false},
      {"packed/zeros.bin", true, false},    {"packed/sparse-packed.bin", true, false},
      {"sparse-start.bin", false, false},   {"sparse-middle.bin", false, false},
      {"sparse-end.bin", false, true},      {"grown.bin", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto it = listed.find(c.path);
    ASSERT_NE(it, listed.end());
    const FileRecord& r = *it->second;
    EXPECT_EQ((r.flags & kFlagCompressed) != 0, c.compressed);
    if (c.compressed) {
      EXPECT_EQ(r.unit_bytes, 65536u);  // 16 clusters of 4 KiB
    }
    EXPECT_EQ(r.valid_size < r.size, c.partly_valid);
    const std::string truth = IcatByPath(image, c.path);
    ASSERT_EQ(truth.size(), r.size);
    // Odd offsets and lengths across cluster, chunk and unit bounds, and the end.
    const std::pair<uint64_t, uint64_t> pieces[] = {
        {0, 1}, {1, 4097}, {4095, 3}, {65535, 2}, {65536 - 700, 140000}, {r.size - 5, 5}, {r.size / 2, r.size}};
    for (const auto& [offset, length] : pieces) {
      if (offset >= r.size) continue;
      std::vector<uint8_t> out;
      ASSERT_TRUE(ReadRecordBytes(v, r, offset, length, out)) << offset << "+" << length;
      const std::string want = truth.substr(offset, length);
      EXPECT_EQ(std::string(out.begin(), out.end()), want) << offset << "+" << length;
    }
  }
}

}  // namespace
}  // namespace trovium
