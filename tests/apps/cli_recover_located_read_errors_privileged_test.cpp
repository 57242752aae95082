// `trovium-cli recover` of files read through the record reader (compressed
// and sparse NTFS data, tests/data/ntfs-compressed.sh) on a source with one
// unreadable cluster in each: the other files are whole, and each of the two
// is kept up to its first unreadable byte (keep) or written whole with zeros
// for what could not be read (zeros) — for compressed data the whole
// compression unit, which decompresses only whole.
//
// Layout of the intact image (istat): packed/text.txt (300000 bytes) in
// 64 KiB compression units, its second unit in clusters 492-494;
// sparse-middle.bin (400000 bytes) with data in clusters 552-576 from its
// start, a hole, then more data.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/failing_image.h"
#include "common/test_support.h"
#include "common/tsk_truth.h"
#include "platform/source_file.h"

namespace trovium {
namespace {

constexpr uint64_t kCluster = 4096;
constexpr uint64_t kTextBadCluster = 493;   // inside the second unit: file bytes 65536-131071
constexpr uint64_t kSparseBadCluster = 560; // file bytes 32768-36863
constexpr uint64_t kUnit = 65536;

class RecoverLocatedReadErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount through FUSE";
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
    for (const char* tool : {"nbdkit", "nbdfuse", "fls", "icat"}) ASSERT_TRUE(test::RequireTool(tool));
    image_ = test::TestDataPath("ntfs-compressed.img");
    uint64_t bytes = 0;
    ASSERT_TRUE(platform::RegularFileSize(image_, bytes));
    const uint64_t per = kCluster / kSectorBytes;
    ASSERT_TRUE(serving_.Serve(image_, bytes, {{kTextBadCluster * per, per}, {kSparseBadCluster * per, per}}));
  }

  // The report's entries by source path, after a recover with the policy.
  std::map<std::string, nlohmann::json> Recover(const std::string& policy, int& code) {
    const std::string out = dir_.File(policy);
    EXPECT_TRUE(platform::MakePrivateFolder(out));
    const test::CommandResult r = test::RunCli("recover '" + serving_.device() + "' --out '" + out +
                                               "' --on-read-error " + policy + " --report '" + out +
                                               ".json' 2>&1");
    code = r.exit_code;
    std::map<std::string, nlohmann::json> entries;
    const std::vector<uint8_t> report = test::ReadFile(out + ".json");
    const nlohmann::json doc = nlohmann::json::parse(report.begin(), report.end(), nullptr, false);
    EXPECT_TRUE(doc.is_object()) << r.out;
    if (!doc.is_object()) return entries;
    for (const nlohmann::json& e : doc["files"]) entries[e["source_path"].get<std::string>()] = e;
    summary_ = doc["summary"];
    return entries;
  }

  static std::vector<uint8_t> Output(const nlohmann::json& e) {
    return test::ReadFile(e["output_path"].get<std::string>());
  }

  test::TempDir dir_;
  test::FailingImage serving_;
  std::string image_;
  nlohmann::json summary_;
};

TEST_F(RecoverLocatedReadErrors, KeepAndZerosLoseOnlyWhatCouldNotBeRead) {
  std::map<std::string, std::vector<uint8_t>> truth;
  for (const test::TskEntry& e : test::TskListing(image_)) {
    if (e.dir || e.deleted) continue;
    const std::string bytes = test::TskFileBytes(image_, e.inode);
    truth[e.path].assign(bytes.begin(), bytes.end());
  }
  ASSERT_TRUE(truth.count("packed/text.txt"));
  ASSERT_TRUE(truth.count("sparse-middle.bin"));
  ASSERT_GT(truth.size(), 8u);

  struct Damage {
    const char* path;
    uint64_t first_bad;  // offset of the first byte that could not be read
    uint64_t lost;       // bytes from there that could not be read
  };
  const Damage damaged[] = {{"packed/text.txt", kUnit, kUnit}, {"sparse-middle.bin", 8 * kCluster, kCluster}};

  for (const std::string policy : {"keep", "zeros"}) {
    SCOPED_TRACE(policy);
    int code = -1;
    const auto entries = Recover(policy, code);
    // Partly done either way: two files failed (kept in part), or have zeros for sectors.
    EXPECT_EQ(code, 3);
    for (const auto& [path, bytes] : truth) {
      SCOPED_TRACE(path);
      const auto it = entries.find(path);
      ASSERT_NE(it, entries.end());
      const Damage* d = nullptr;
      for (const Damage& x : damaged)
        if (path == x.path) d = &x;
      const std::vector<uint8_t> got = Output(it->second);
      if (d == nullptr) {
        EXPECT_EQ(it->second["status"], "recovered");
        EXPECT_TRUE(got == bytes) << "not byte-identical";
        continue;
      }
      if (policy == "keep") {
        ASSERT_EQ(got.size(), d->first_bad);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin()));
        continue;
      }
      std::vector<uint8_t> expected = bytes;
      std::fill(expected.begin() + static_cast<std::ptrdiff_t>(d->first_bad),
                expected.begin() + static_cast<std::ptrdiff_t>(d->first_bad + d->lost), 0);
      EXPECT_TRUE(got == expected) << "differs outside what could not be read";
      EXPECT_EQ(it->second["status"], "recovered_with_unreadable_sectors");
      EXPECT_EQ(it->second["unreadable_sectors"], d->lost / kSectorBytes);
    }
    if (policy == "zeros") {
      EXPECT_EQ(summary_["recovered_with_unreadable_sectors"], 2u);
      EXPECT_EQ(summary_["unreadable_sectors"], (kUnit + kCluster) / kSectorBytes);
      EXPECT_EQ(summary_["failed"], 0u);
    }
  }
}

}  // namespace
}  // namespace trovium
