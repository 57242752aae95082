// NTFS volumes of every cluster size from 512 B to 4 KiB and of 4096-byte
// sectors and records, made by mkntfs and written through ntfs-3g
// (tests/data/ntfs-geometry.sh), and a whole disk of 4096-byte sectors
// (tests/data/disk-4kn.sh): trovium-cli lists what The Sleuth Kit lists and
// recovers every existing file with the bytes icat gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "common/test_support.h"
#include "common/tsk_truth.h"

namespace trovium {
namespace {

namespace fs = std::filesystem;

// Every existing file of the volume at `offset` (512-byte sectors) as icat
// reads it, against what recover wrote into volume_dir.
size_t CompareWithIcat(const std::string& image, uint64_t offset, const fs::path& volume_dir) {
  size_t compared = 0;
  for (const test::TskEntry& e : test::TskListing(image, offset)) {
    if (e.dir || e.deleted) continue;
    SCOPED_TRACE(e.path);
    const std::vector<uint8_t> got = test::ReadFile((volume_dir / e.path).string());
    const std::string want = test::TskFileBytes(image, e.inode, offset);
    EXPECT_EQ(want.size(), e.size);
    EXPECT_TRUE(std::string(got.begin(), got.end()) == want);
    ++compared;
  }
  return compared;
}

// Each file and folder of the listing at `offset` is listed with its size
// and state (deleted ones too when asked: FAT's deleted names lose their first
// letter, which each tool fills in its own way). Empty folders count.
size_t CompareWithFls(const std::string& image, uint64_t offset, size_t volume, bool with_deleted = true) {
  const std::map<std::string, test::ListedFile> listed = test::CliListing(image, volume);
  size_t compared = 0;
  for (const test::TskEntry& e : test::TskListing(image, offset)) {
    if (e.deleted && !with_deleted) continue;
    SCOPED_TRACE(e.path);
    const auto it = listed.find(e.path);
    if (it == listed.end()) {
      ADD_FAILURE() << "not listed";
      continue;
    }
    if (!e.dir) {
      EXPECT_EQ(it->second.size, e.size);
    }
    EXPECT_EQ(it->second.deleted, e.deleted);
    EXPECT_EQ(it->second.dir, e.dir);
    ++compared;
  }
  return compared;
}

class NtfsGeometryImage : public ::testing::TestWithParam<const char*> {};

TEST_P(NtfsGeometryImage, ListsWhatSleuthKitLists) {
  ASSERT_TRUE(test::RequireTool("fls"));
  const std::string image = test::TestDataPath(std::string(GetParam()) + ".img");
  const std::vector<test::TskEntry> truth = test::TskListing(image);
  ASSERT_GT(truth.size(), 20u);
  size_t deleted = 0;
  for (const test::TskEntry& e : truth) deleted += e.deleted && !e.dir;
  EXPECT_GE(deleted, 8u);
  EXPECT_EQ(CompareWithFls(image, 0, 0), truth.size());
}

TEST_P(NtfsGeometryImage, RecoversEveryExistingFileAsIcatReadsIt) {
  ASSERT_TRUE(test::RequireTool("icat"));
  const std::string image = test::TestDataPath(std::string(GetParam()) + ".img");
  test::TempDir out;
  const test::CommandResult r = test::RunCli("recover '" + image + "' --out '" + out.path() + "' --existing --yes");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  fs::path volume_dir;
  for (const fs::directory_entry& top : fs::directory_iterator(out.path()))
    for (const fs::directory_entry& v : fs::directory_iterator(top.path()))
      if (v.is_directory()) volume_dir = v.path();  // report.json lies beside
  ASSERT_FALSE(volume_dir.empty());
  EXPECT_GE(CompareWithIcat(image, 0, volume_dir), 10u);
}

// A GPT disk of 4096-byte logical sectors counts its table in them: both of
// its volumes (NTFS and FAT16, each of 4096-byte sectors) list and recover.
TEST(Disk4kn, BothVolumesListAndRecover) {
  ASSERT_TRUE(test::RequireTool("fls"));
  const std::string image = test::TestDataPath("disk-4kn.img");
  const uint64_t starts[] = {256 * 8, 8448 * 8};  // mmls -b 4096, in 512-byte sectors
  const test::CommandResult json = test::RunCli("ls --json '" + image + "' 2>/dev/null");
  ASSERT_EQ(json.exit_code, 0);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(json.out.find("\"start_lba\":" + std::to_string(starts[i]) + ","), std::string::npos);
    EXPECT_GE(CompareWithFls(image, starts[i], i, i == 0), 2u);
  }
  test::TempDir out;
  const test::CommandResult r = test::RunCli("recover '" + image + "' --out '" + out.path() + "' --existing --yes");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::vector<fs::path> volumes;
  for (const fs::directory_entry& top : fs::directory_iterator(out.path()))
    for (const fs::directory_entry& v : fs::directory_iterator(top.path()))
      if (v.is_directory()) volumes.push_back(v.path());  // report.json lies beside
  std::sort(volumes.begin(), volumes.end());  // "01 ...", "02 ..."
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_GE(CompareWithIcat(image, starts[0], volumes[0]), 10u);
  EXPECT_EQ(CompareWithIcat(image, starts[1], volumes[1]), 2u);
}

INSTANTIATE_TEST_SUITE_P(Formats, NtfsGeometryImage,
                         ::testing::Values("ntfs-c512", "ntfs-c1k", "ntfs-c2k", "ntfs-c4k", "ntfs-s4k"),
                         [](const auto& param_info) {
                           std::string n = param_info.param;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
}  // namespace trovium
