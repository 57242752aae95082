// trovium-cli scan run the way a script would.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>

#include "common/ground_truth.h"
#include "common/noise_jpeg.h"
#include "common/test_support.h"

namespace trovium {
namespace {

using test::RunCli;

// The post-scan volumes: each partition of the image (ground truth) comes back
// with its file system at its start, and with the files `ls` lists there;
// the text summary names each one.
TEST(CliScan, VolumesAfterTheScanAreThePartitionsWithTheirFiles) {
  test::TempDir dir;
  const std::string image = test::TestDataPath("fixtures/disk-mbr.img");
  const test::CommandResult text = RunCli("scan " + image + " --json " + dir.File("scan.json") + " 2>/dev/null");
  ASSERT_EQ(text.exit_code, 0);
  std::ifstream f(dir.File("scan.json"));
  const auto scanned = nlohmann::json::parse(f, nullptr, false);
  const auto listed = nlohmann::json::parse(RunCli("ls --json " + image + " 2>/dev/null").out, nullptr, false);
  ASSERT_TRUE(scanned.is_object() && listed.is_object());
  auto paths_at = [](const nlohmann::json& doc, uint64_t start) {
    std::set<std::string> paths;
    for (const auto& v : doc["volumes"])
      if (v["start_lba"] == start && v["index"] != 0)
        for (const auto& file : v["files"]) paths.insert(file["path"].get<std::string>());
    return paths;
  };
  const auto truth = test::GroundTruth("disk-mbr.img");
  for (const auto& part : truth["partitions"]) {
    const uint64_t start = part["start_lba"].get<uint64_t>();
    SCOPED_TRACE(part["fs"].get<std::string>() + " at " + std::to_string(start));
    int found = 0;
    for (const auto& v : scanned["volumes"])
      if (v["start_lba"] == start && v["fs"] == part["fs"]) ++found;
    EXPECT_EQ(found, 1);
    EXPECT_FALSE(paths_at(listed, start).empty());
    EXPECT_EQ(paths_at(scanned, start), paths_at(listed, start));
    EXPECT_NE(text.out.find(part["fs"].get<std::string>() + "  start " + std::to_string(start) + "  "),
              std::string::npos)
        << text.out;
  }
  // "找到的文件" comes last, as volume 0.
  ASSERT_FALSE(scanned["volumes"].empty());
  EXPECT_EQ(scanned["volumes"].back()["index"], 0);
  EXPECT_TRUE(scanned["timing"]["post_scan"].get<bool>());
}

// A source whose name is not UTF-8 is written with the byte replaced, not
// left to end the program before its JSON is written.
TEST(CliScan, SourceNameThatIsNotUtf8) {
  test::TempDir dir;
  const std::string image = dir.File("bad\xff.img");
  ASSERT_TRUE(test::WriteFile(image, test::ReadFile(test::TestDataPath("fixtures/fat16.img"))));
  const test::CommandResult r = RunCli("scan '" + image + "' --json - 2>/dev/null");
  ASSERT_EQ(r.exit_code, 0);
  const auto doc = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc["source"], dir.File("bad\xEF\xBF\xBD.img"));
  EXPECT_FALSE(doc["volumes"].empty());
}

TEST(CliScan, JsonHasSourceStatsAndHitsInChunkOrder) {
  test::TempDir dir;
  const std::string image = test::TestDataPath("fixtures/disk-mbr.img");
  ASSERT_EQ(RunCli("scan " + image + " --json " + dir.File("scan.json")).exit_code, 0);
  std::ifstream f(dir.File("scan.json"));
  auto got = nlohmann::json::parse(f, nullptr, false);
  ASSERT_TRUE(got.is_object());
  EXPECT_EQ(got["source"], image);
  const auto& stats = got["stats"];
  for (const char* name : {"total_sectors", "done_sectors", "files_found", "ebr_hits", "ntfs_boot_hits",
                           "fat_boot_hits", "exfat_boot_hits", "file_record_hits", "fat_dir_hits", "indx_hits",
                           "exfat_dir_hits"}) {
    EXPECT_TRUE(stats[name].is_number_unsigned()) << name;
  }
  // A healthy image: no unreadable sector.
  EXPECT_EQ(got["read_errors"], nlohmann::json({{"sectors", 0}, {"ranges", nlohmann::json::array()}}));
  auto truth = test::GroundTruth("disk-mbr.img");
  EXPECT_EQ(stats["total_sectors"], truth["size_bytes"].get<uint64_t>() / 512);

  std::map<int, int> per_kind;
  uint64_t last_chunk = 0;
  std::map<uint64_t, int> boot_kind_at;
  for (const auto& h : got["hits"]) {
    ASSERT_EQ(h.size(), 5u);
    ASSERT_TRUE(h["kind"].is_number_unsigned() && h["kind_name"].is_string() && h["lba"].is_number_unsigned() &&
                h["sub"].is_number_unsigned() && h["size"].is_number_unsigned());
    uint64_t chunk = h["lba"].get<uint64_t>() / 16384;
    EXPECT_GE(chunk, last_chunk);
    last_chunk = chunk;
    ++per_kind[h["kind"].get<int>()];
    boot_kind_at[h["lba"].get<uint64_t>()] = h["kind"].get<int>();
  }
  EXPECT_EQ(per_kind[223], stats["ntfs_boot_hits"].get<int>());
  EXPECT_EQ(per_kind[224], stats["file_record_hits"].get<int>());
  EXPECT_EQ(per_kind[226] + per_kind[228], stats["fat_boot_hits"].get<int>());
  // Every partition's boot sector lies where mmls puts the partition.
  const std::map<std::string, int> kind_of_fs = {{"NTFS", 223}, {"FAT16", 226}, {"FAT32", 228}, {"exFAT", 233}};
  for (const auto& part : truth["partitions"]) {
    EXPECT_EQ(boot_kind_at[part["start_lba"].get<uint64_t>()], kind_of_fs.at(part["fs"].get<std::string>()))
        << part["fs"];
  }
}

TEST(CliScan, JsonDashIsStandardOutput) {
  const std::string image = test::TestDataPath("fixtures/fat16.img");
  const test::CommandResult r = RunCli("scan " + image + " --json - 2>/dev/null");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const nlohmann::json got = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(got.is_object()) << r.out;
  EXPECT_EQ(got["source"], image);
  for (const auto& f : got["files"]) {
    EXPECT_TRUE(f["kind_name"].is_string() && f["status_name"].is_string()) << f.dump();
  }
}

// --start/--count: only the files that start inside the range are reported,
// in the text and the JSON alike, though the scan reads the whole chunks the
// range touches; the sectors examined are those of the range.
TEST(CliScan, RangeReportsOnlyWhatStartsInsideIt) {
  test::TempDir dir;
  const std::string image = dir.File("jpegs.img");
  std::vector<uint8_t> bytes(49152ull * 512);  // three chunks
  std::mt19937 rng(11);
  const uint64_t start = 4096, count = 30000;  // ends inside the third chunk
  const std::set<uint64_t> inside = {5000, 20000, 34000};
  for (const uint64_t lba : {100ull, 2000ull, 5000ull, 20000ull, 34000ull, 34200ull, 40000ull}) {
    const std::vector<uint8_t> jpeg = test::NoiseJpeg(rng, 3000);
    std::copy(jpeg.begin(), jpeg.end(), bytes.begin() + static_cast<std::ptrdiff_t>(lba * 512));
  }
  ASSERT_TRUE(test::WriteFile(image, bytes));
  const test::CommandResult whole = RunCli("scan " + image + " --json - 2>/dev/null");
  ASSERT_EQ(whole.exit_code, 0);
  EXPECT_EQ(nlohmann::json::parse(whole.out)["files"].size(), 7u);  // each of them is found at all

  const test::CommandResult r = RunCli("scan " + image + " --start " + std::to_string(start) + " --count " +
                                       std::to_string(count) + " --json " + dir.File("scan.json"));
  ASSERT_EQ(r.exit_code, 0);
  std::ifstream f(dir.File("scan.json"));
  const nlohmann::json got = nlohmann::json::parse(f, nullptr, false);
  ASSERT_TRUE(got.is_object());
  std::set<uint64_t> files;
  for (const auto& file : got["files"]) files.insert(file["first_lba"].get<uint64_t>());
  EXPECT_EQ(files, inside);
  for (const auto& h : got["hits"]) {
    EXPECT_GE(h["lba"].get<uint64_t>(), start);
    EXPECT_LT(h["lba"].get<uint64_t>(), start + count);
  }
  EXPECT_EQ(got["stats"]["files_found"], inside.size());
  EXPECT_EQ(got["stats"]["total_sectors"], count);
  EXPECT_EQ(got["stats"]["done_sectors"], count);
  EXPECT_NE(r.out.find("filesFound: 3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("doneSectors: " + std::to_string(count) + "\n"), std::string::npos) << r.out;
}

// A JSON file that cannot be made fails before the scan, not after it.
TEST(CliScan, UnwritableJsonFileFailsBeforeTheScan) {
  test::TempDir dir;
  const std::string image = dir.File("big.img");
  ASSERT_TRUE(test::WriteFile(image, {}));
  ASSERT_EQ(::truncate(image.c_str(), 256ll << 30), 0);  // a scan of it would take far longer than the test
  const test::CommandResult r = RunCli("scan " + image + " --json " + dir.File("no/such/folder/scan.json") + " 2>&1");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("cannot write"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("doneSectors"), std::string::npos) << r.out;
}

TEST(CliScan, InterruptStopsTheScanWith130) {
  test::TempDir dir;
  const std::string image = dir.File("big.img");
  ASSERT_TRUE(test::WriteFile(image, {}));
  ASSERT_EQ(::truncate(image.c_str(), 256ll << 30), 0);  // zeros far beyond what a second reads
  const test::CommandResult r = RunCli("scan " + image + " & pid=$!; sleep 1; kill -INT $pid; wait $pid");
  EXPECT_EQ(r.exit_code, 130) << r.out;
  EXPECT_NE(r.out.find("doneSectors: "), std::string::npos);
}

TEST(CliScan, UnopenableSourceFailsAtOnce) {
  test::TempDir dir;
  const test::CommandResult r = RunCli("scan " + dir.File("missing.img") + " 2>&1");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("cannot open"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace trovium
