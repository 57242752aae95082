// An NTFS volume made by tests/data/ntfs-attrlist.sh (mkntfs and ntfs-3g):
// a file fragmented into thousands of runs whose $DATA and $FILE_NAME live in
// extension records named by an attribute list, every other one of thousands
// of small files deleted, and a file with two names in two folders. Compared
// with The Sleuth Kit on the same image: `trovium-cli ls --json` lists every
// file of `fls -r -p -l` with its size and state, and `trovium-cli recover`
// writes the fragmented file and both names of the linked one as `icat` reads
// them.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "common/test_support.h"
#include "common/tsk_truth.h"

namespace trovium {
namespace {

namespace fs = std::filesystem;

// `fls -r -p -l` by path.
std::map<std::string, test::TskEntry> SleuthKitListing(const std::string& image) {
  std::map<std::string, test::TskEntry> out;
  for (test::TskEntry& e : test::TskListing(image)) out[e.path] = std::move(e);
  return out;
}

std::vector<uint8_t> Icat(const std::string& image, const std::string& inode) {
  const std::string bytes = test::TskFileBytes(image, inode);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The one file of that name below `dir`.
std::string FindFile(const std::string& dir, const std::string& name) {
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename() == name) return e.path().string();
  return {};
}

class NtfsAttrListFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::RequireTool("fls"));
    ASSERT_TRUE(test::RequireTool("icat"));
  }
  const std::string image_ = test::TestDataPath("ntfs-attrlist.img");
};

TEST_F(NtfsAttrListFixture, ListsEveryFileOfSleuthKitWithItsSize) {
  const std::map<std::string, test::TskEntry> truth = SleuthKitListing(image_);
  ASSERT_GT(truth.size(), 4000u);
  ASSERT_EQ(truth.count("fragmented.bin"), 1u);
  const test::CommandResult r = test::RunCli("ls --json '" + image_ + "'");
  ASSERT_EQ(r.exit_code, 0);
  const nlohmann::json got = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(got.is_object());
  ASSERT_EQ(got["volumes"].size(), 1u);
  std::map<std::string, nlohmann::json> listed;
  for (const nlohmann::json& f : got["volumes"][0]["files"]) listed[f["path"].get<std::string>()] = f;
  size_t deleted = 0;
  for (const auto& [path, t] : truth) {
    SCOPED_TRACE(path);
    const auto it = listed.find(path);
    ASSERT_NE(it, listed.end());
    EXPECT_EQ(it->second["deleted"].get<bool>(), t.deleted);
    EXPECT_EQ(it->second["dir"].get<bool>(), t.dir);
    if (!t.dir) {
      EXPECT_EQ(it->second["size"].get<uint64_t>(), t.size);
    }
    deleted += t.deleted;
  }
  EXPECT_GT(deleted, 1000u);
  // Extension records are parts of their file, not files of their own.
  for (const auto& [path, f] : listed) {
    if (f["dir"].get<bool>()) continue;
    EXPECT_EQ(truth.count(path), 1u) << path;
  }
}

TEST_F(NtfsAttrListFixture, RecoversTheFragmentedFileAndBothNamesOfTheLinkedOne) {
  const std::map<std::string, test::TskEntry> truth = SleuthKitListing(image_);
  ASSERT_EQ(truth.count("fragmented.bin"), 1u);
  ASSERT_EQ(truth.count("one/linked.txt"), 1u);
  ASSERT_EQ(truth.count("two/also-linked.txt"), 1u);
  test::TempDir out;
  const test::CommandResult r =
      test::RunCli("recover '" + image_ + "' --out '" + out.path() +
                   "' --path fragmented.bin --path one/linked.txt --path two/also-linked.txt --no 2>&1");
  ASSERT_EQ(r.exit_code, 0) << r.out;

  const std::vector<uint8_t> fragmented = Icat(image_, truth.at("fragmented.bin").inode);
  ASSERT_GT(fragmented.size(), 4u << 20);
  const std::string written = FindFile(out.path(), "fragmented.bin");
  ASSERT_FALSE(written.empty());
  EXPECT_TRUE(test::ReadFile(written) == fragmented);

  const std::vector<uint8_t> linked = Icat(image_, truth.at("one/linked.txt").inode);
  ASSERT_FALSE(linked.empty());
  for (const char* name : {"linked.txt", "also-linked.txt"}) {
    SCOPED_TRACE(name);
    const std::string path = FindFile(out.path(), name);
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(test::ReadFile(path) == linked);
  }
}

}  // namespace
}  // namespace trovium
