// `trovium-cli ls` on a source whose chosen pages really fail: the fixture
// image is served by nbdkit through its ddrescue filter (a mapfile marks the
// bad ranges, reads of them end in EIO) and exposed as a file by nbdfuse,
// which reads whole 4 KiB pages. What could be read is listed as the Sleuth
// Kit lists the intact image; what could not is counted.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/failing_image.h"
#include "common/test_support.h"
#include "common/tsk_truth.h"
#include "platform/source_file.h"

namespace trovium {
namespace {

constexpr uint64_t kPage = 4096;

// ntfs.img: 4 KiB clusters, 1 KiB records, the MFT at cluster 4 and its
// mirror at cluster 6143 (fsstat).
constexpr uint64_t kMftByte = 4 * kPage;
constexpr uint64_t kMirrorByte = 6143 * kPage;
// fat32.img: 512-byte clusters; "My Files" is the directory in sector 6459
// (istat 11), alone among directories in its page; the root's second cluster
// is sector 6642 (istat 2).
constexpr uint64_t kFatMyFilesPage = 6456 * 512;
constexpr uint64_t kFatRootSecondPage = 6640 * 512;
// Its FATs (fsstat): the first at sectors 32-1040, the second at 1041-2049.
constexpr uint64_t kFat0FirstPage = 32 * 512;   // sectors 32-39: entries of clusters 0-1023
constexpr uint64_t kFatSeamPage = 1040 * 512;   // sector 1040 (the first FAT's last) and 1041-1047
// exfat.img: 4 KiB clusters; "My Files" is the cluster at sector 8696 (istat 402).
constexpr uint64_t kExfatMyFilesPage = 8696 * 512;
// The first page of each volume's FAT (fsstat): fat32.img's two copies start
// at sectors 32 and 1041, exfat.img's one at 2048; exfat.img's allocation
// bitmap is sectors 4096-4097 (istat 388), alone in its page.
constexpr uint64_t kFat32FirstFatPage = 32 * 512;
constexpr uint64_t kExfatFatPage = 2048 * 512;
constexpr uint64_t kExfatBitmapPage = 4096 * 512;

class LsReadErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount through FUSE";
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
    for (const char* tool : {"nbdkit", "nbdfuse", "fls"}) ASSERT_TRUE(test::RequireTool(tool));
  }

  // Serves the fixture with the given pages (byte offsets) unreadable; an
  // earlier serving is ended first.
  void Serve(const std::string& fixture, const std::vector<uint64_t>& bad_pages) {
    serving_.reset();
    image_ = test::TestDataPath(fixture);
    uint64_t image_bytes = 0;
    ASSERT_TRUE(platform::RegularFileSize(image_, image_bytes));
    std::vector<SectorRange> bad;
    for (uint64_t page : bad_pages) bad.push_back({page / kSectorBytes, kPage / kSectorBytes});
    serving_ = std::make_unique<test::FailingImage>();
    ASSERT_TRUE(serving_->Serve(image_, image_bytes, bad));
    device_ = serving_->device();
  }

  // `ls --json` of the failing source: its exit code and document.
  std::pair<int, nlohmann::json> ListJson() {
    const test::CommandResult r = test::RunCli("ls --json '" + device_ + "' 2>/dev/null");
    return {r.exit_code, nlohmann::json::parse(r.out, nullptr, false)};
  }

  // The first volume's files, path -> entry.
  static std::map<std::string, nlohmann::json> Files(const nlohmann::json& doc) {
    std::map<std::string, nlohmann::json> files;
    if (!doc.is_object() || doc["volumes"].empty()) return files;
    for (const nlohmann::json& f : doc["volumes"][0]["files"]) files[f["path"].get<std::string>()] = f;
    return files;
  }

  std::unique_ptr<test::FailingImage> serving_;
  std::string image_, device_;
};

uint64_t RecordNumber(const std::string& inode) { return std::stoull(inode.substr(0, inode.find('-'))); }

// A bad page costs only the records in it; the first records come from $MFTMirr.
TEST_F(LsReadErrorsTest, NtfsBadMftPageLosesOnlyItsRecords) {
  struct Case {
    uint64_t first_record;  // of the bad page
    std::set<uint64_t> lost;
  };
  for (const Case& c : {Case{68, {68, 69, 70, 71}}, Case{0, {}}}) {
    SCOPED_TRACE(c.first_record);
    Serve("fixtures/ntfs.img", {kMftByte + c.first_record * 1024});
    const auto [code, doc] = ListJson();
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc["read_errors"]["sectors"], 8u);
    EXPECT_EQ(doc["read_errors"]["mft_records"], c.lost.size());
    EXPECT_EQ(doc["volumes"][0]["read_errors"], doc["read_errors"]);
    const auto files = Files(doc);
    const std::vector<test::TskEntry> truth = test::TskListing(image_);
    ASSERT_GT(truth.size(), 20u);
    size_t listed = 0, lost = 0;
    for (const test::TskEntry& e : truth) {
      SCOPED_TRACE(e.path);
      const auto it = files.find(e.path);
      if (c.lost.count(RecordNumber(e.inode))) {
        EXPECT_EQ(it, files.end());
        ++lost;
        continue;
      }
      ASSERT_NE(it, files.end()) << "not listed";
      EXPECT_EQ(it->second["deleted"], e.deleted);
      EXPECT_EQ(it->second["dir"], e.dir);
      if (!e.dir) {
        EXPECT_EQ(it->second["size"], e.size);
      }
      ++listed;
    }
    EXPECT_EQ(lost, c.lost.size());
    EXPECT_EQ(listed + lost, truth.size());
  }
}

TEST_F(LsReadErrorsTest, NtfsTextReportsReadErrors) {
  Serve("fixtures/ntfs.img", {kMftByte + 68 * 1024});
  const test::CommandResult r = test::RunCli("ls '" + device_ + "' 2>&1", "LC_ALL=C");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Read errors: 8 unreadable sectors, 4 MFT records lost"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("read errors, the listing is incomplete"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("manual.txt"), std::string::npos);
}

// Neither copy of the MFT's first record can be read: nothing is listed, and
// the listing fails saying why, in the user's language.
TEST_F(LsReadErrorsTest, NothingReadableFails) {
  Serve("fixtures/ntfs.img", {kMftByte, kMirrorByte});
  using EnvMessage = std::pair<std::string, std::string>;
  for (const auto& [env, message] : {EnvMessage{"LC_ALL=C", "nothing could be read from"},
                                     EnvMessage{"LC_ALL=zh_CN.UTF-8", "无法从"}}) {
    SCOPED_TRACE(env);
    const test::CommandResult r = test::RunCli("ls '" + device_ + "' 2>&1 >/dev/null", env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
  }
  const auto [code, doc] = ListJson();
  EXPECT_EQ(code, 1);
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc["read_errors"]["sectors"], 4u);  // record 0's two sectors at each place
  EXPECT_TRUE(Files(doc).empty());
}

// An unreadable directory cluster: the folder stays, flagged, with what could
// be read of it, and every other folder's files are listed.
TEST_F(LsReadErrorsTest, UnreadableDirectoryClusterFlagsTheFolder) {
  struct Case {
    const char* fixture;
    uint64_t bad_page;
    const char* folder;  // flagged; "" for the root, which has no row
    uint64_t sectors;
    std::set<std::string> lost;  // existing entries whose directory entries were in the page
  };
  const Case cases[] = {
      {"fixtures/fat32.img", kFatMyFilesPage, "My Files", 1, {"My Files/meeting notes.txt"}},
      // The root's second cluster: what its first one holds is listed.
      {"fixtures/fat32.img", kFatRootSecondPage, "", 1, {"a_rather_long_file_name_for_testing.log", "keep_2857.dat"}},
      {"fixtures/exfat.img", kExfatMyFilesPage, "My Files", 8, {"My Files/my old letter.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.folder);
    Serve(c.fixture, {c.bad_page});
    const auto [code, doc] = ListJson();
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc["read_errors"]["sectors"], c.sectors);
    EXPECT_EQ(doc["read_errors"]["folders"], 1u);
    EXPECT_EQ(doc["read_errors"]["mft_records"], 0u);
    const auto files = Files(doc);
    const std::vector<test::TskEntry> truth = test::TskListing(image_);
    ASSERT_GT(truth.size(), 15u);
    size_t compared = 0, lost = 0;
    for (const test::TskEntry& e : truth) {
      // FAT's deleted names lose their first letter, which each tool fills in its own way.
      if (e.deleted) continue;
      SCOPED_TRACE(e.path);
      const auto it = files.find(e.path);
      if (c.lost.count(e.path)) {
        EXPECT_EQ(it, files.end());
        ++lost;
        continue;
      }
      ASSERT_NE(it, files.end()) << "not listed";
      EXPECT_EQ(it->second["dir"], e.dir);
      EXPECT_EQ(it->second.value("partly_read", false), e.path == c.folder);
      if (!e.dir) {
        EXPECT_EQ(it->second["size"], e.size);
      }
      ++compared;
    }
    EXPECT_EQ(lost, c.lost.size());
    EXPECT_GT(compared, 10u);
  }
}

// An unreadable page of the first FAT is read from the second: everything is
// listed as from the intact image and the sectors are counted. Where neither
// copy reads, the sectors of both are counted.
TEST_F(LsReadErrorsTest, FatTableSectorsComeFromTheOtherCopy) {
  Serve("fixtures/fat32.img", {kFat0FirstPage});
  auto [code, doc] = ListJson();
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc["read_errors"]["sectors"], 8u);
  EXPECT_EQ(doc["read_errors"]["folders"], 0u);
  const auto files = Files(doc);
  size_t compared = 0;
  for (const test::TskEntry& e : test::TskListing(image_)) {
    if (e.deleted) continue;
    SCOPED_TRACE(e.path);
    const auto it = files.find(e.path);
    ASSERT_NE(it, files.end()) << "not listed";
    EXPECT_FALSE(it->second.value("partly_read", false));
    if (!e.dir) {
      EXPECT_EQ(it->second["size"], e.size);
    }
    ++compared;
  }
  EXPECT_GT(compared, 15u);

  // The first FAT loses sectors 32-39 and 1040; the second copy gives 1048
  // but not 1041-1047.
  Serve("fixtures/fat32.img", {kFat0FirstPage, kFatSeamPage});
  std::tie(code, doc) = ListJson();
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc["read_errors"]["sectors"], 16u);
}

// An unreadable page of the FAT (where another copy holds it, or where the
// files do not need it) or of exFAT's allocation bitmap costs no file, and
// its sectors are counted.
TEST_F(LsReadErrorsTest, UnreadableFatAndBitmapSectorsAreCounted) {
  struct Case {
    const char* fixture;
    uint64_t bad_page;
    uint64_t sectors;
  };
  for (const Case& c : {Case{"fixtures/fat32.img", kFat32FirstFatPage, 8}, Case{"fixtures/exfat.img", kExfatFatPage, 8},
                        Case{"fixtures/exfat.img", kExfatBitmapPage, 2}}) {
    SCOPED_TRACE(c.fixture);
    Serve(c.fixture, {c.bad_page});
    const auto [code, doc] = ListJson();
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc["read_errors"]["sectors"], c.sectors);
    EXPECT_EQ(doc["read_errors"]["folders"], 0u);
    const auto files = Files(doc);
    const std::vector<test::TskEntry> truth = test::TskListing(image_);
    ASSERT_GT(truth.size(), 15u);
    for (const test::TskEntry& e : truth) {
      if (e.deleted) continue;
      SCOPED_TRACE(e.path);
      const auto it = files.find(e.path);
      ASSERT_NE(it, files.end()) << "not listed";
      EXPECT_EQ(it->second["dir"], e.dir);
      if (!e.dir) {
        EXPECT_EQ(it->second["size"], e.size);
      }
    }
  }
}

TEST_F(LsReadErrorsTest, FatTextMarksThePartlyReadFolder) {
  Serve("fixtures/fat32.img", {kFatMyFilesPage});
  const test::CommandResult r = test::RunCli("ls '" + device_ + "' 2>&1", "LC_ALL=C");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("My Files/  (partly read)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Read errors: 1 unreadable sector, 1 folder not read whole"), std::string::npos) << r.out;
  const test::CommandResult zh = test::RunCli("ls '" + device_ + "' 2>&1", "LC_ALL=zh_CN.UTF-8");
  EXPECT_NE(zh.out.find("My Files/  （未完整读取）"), std::string::npos) << zh.out;
  EXPECT_NE(zh.out.find("读磁盘错误：1 个扇区无法读取，1 个文件夹未完整读取"), std::string::npos) << zh.out;
}

}  // namespace
}  // namespace trovium
