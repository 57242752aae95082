// NTFS volumes of every cluster size from 512 B to 4 KiB and of 4096-byte
// sectors and records, made by mkntfs and written through ntfs-3g
// (tests/data/ntfs-geometry.sh): trovium-cli lists what The Sleuth Kit lists
// and recovers every existing file with the bytes icat gives.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/test_support.h"
#include "common/tsk_truth.h"

namespace trovium {
namespace {

namespace fs = std::filesystem;

class NtfsGeometryImage : public ::testing::TestWithParam<const char*> {};

TEST_P(NtfsGeometryImage, ListsWhatSleuthKitLists) {
  ASSERT_TRUE(test::RequireTool("fls"));
  const std::string image = test::TestDataPath(std::string(GetParam()) + ".img");
  const std::vector<test::TskEntry> truth = test::TskListing(image);
  ASSERT_GT(truth.size(), 20u);
  const std::map<std::string, test::ListedFile> listed = test::CliListing(image);
  ASSERT_FALSE(listed.empty());
  size_t deleted = 0;
  for (const test::TskEntry& e : truth) {
    if (e.dir) continue;
    SCOPED_TRACE(e.path);
    const auto it = listed.find(e.path);
    ASSERT_NE(it, listed.end());
    EXPECT_EQ(it->second.size, e.size);
    EXPECT_EQ(it->second.deleted, e.deleted);
    EXPECT_FALSE(it->second.dir);
    deleted += e.deleted;
  }
  EXPECT_GE(deleted, 8u);
}

TEST_P(NtfsGeometryImage, RecoversEveryExistingFileAsIcatReadsIt) {
  ASSERT_TRUE(test::RequireTool("icat"));
  const std::string image = test::TestDataPath(std::string(GetParam()) + ".img");
  test::TempDir out;
  const test::CommandResult r = test::RunCli("recover '" + image + "' --out '" + out.path() + "' --existing --yes");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  fs::path volume_dir;
  for (const fs::directory_entry& top : fs::directory_iterator(out.path()))
    for (const fs::directory_entry& v : fs::directory_iterator(top.path())) volume_dir = v.path();
  ASSERT_FALSE(volume_dir.empty());
  size_t compared = 0;
  for (const test::TskEntry& e : test::TskListing(image)) {
    if (e.dir || e.deleted) continue;
    SCOPED_TRACE(e.path);
    const std::vector<uint8_t> got = test::ReadFile((volume_dir / e.path).string());
    const std::string want = test::TskFileBytes(image, e.inode);
    ASSERT_EQ(want.size(), e.size);
    EXPECT_TRUE(std::string(got.begin(), got.end()) == want);
    ++compared;
  }
  EXPECT_GE(compared, 10u);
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
