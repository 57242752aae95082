// trovium-cli scan on a source whose chosen sectors really fail (nbdkit's
// ddrescue filter behind nbdfuse): every file whose own sectors can be read
// is found, the unreadable sectors are reported exactly, and a source of
// which nothing can be read fails the scan with its own exit code.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/noise_jpeg.h"
#include "common/failing_image.h"
#include "common/test_support.h"

namespace trovium {
namespace {

// Sizes built from this are in bytes; the bad ranges further down are counted in sectors instead,
// as in 20 * 2048 sectors.
constexpr uint64_t kMiB = 1 << 20;
// Each bad page is 8 sectors long and starts on a multiple of 8, because every start is rounded
// down with / 8 * 8.
constexpr uint64_t kPageSectors = 8;

// Where one planted JPEG lies, in sectors, so it can be checked against the bad ranges and the
// scan's JSON.
struct Placed {
  uint64_t first_lba = 0;
  uint64_t sectors = 0;
};

// Treats a file as the sectors from first_lba up to first_lba + sectors, not including the end. It
// is true when any bad range shares even one sector with that span.
bool Overlaps(const Placed& f, const std::vector<SectorRange>& bad) {
  for (const SectorRange& r : bad)
    if (r.first < f.first_lba + f.sectors && f.first_lba < r.end()) return true;
  return false;
}

class CliScanReadErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips rather than fails when there is no root or no FUSE. A missing tool fails the test
    // instead.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount through FUSE";
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
    for (const char* tool : {"nbdkit", "nbdfuse"}) ASSERT_TRUE(test::RequireTool(tool));
  }
  test::TempDir dir_;
};

TEST_F(CliScanReadErrors, FindsEveryReadableFileAndReportsTheBadSectorsExactly) {
  const uint64_t image_bytes = 64 * kMiB;
  const std::string image = dir_.File("files.img");
  std::vector<uint8_t> data(image_bytes, 0);
  std::mt19937 rng(11);
  std::vector<Placed> files;
  // Puts one JPEG every 512 KiB, starting 20 KiB in. Each JPEG is under 32000 bytes, so it ends
  // well before the 64 KiB margin the loop keeps. This places 128 files, so indices up to 110
  // exist.
  for (uint64_t at = 20 * 1024; at + 64 * 1024 < image_bytes; at += 512 * 1024) {
    const std::vector<uint8_t> jpeg = test::NoiseJpeg(rng, 12000 + rng() % 20000);
    std::copy(jpeg.begin(), jpeg.end(), data.begin() + at);
    files.push_back({at / kSectorBytes, SectorsFor(jpeg.size())});
  }
  ASSERT_TRUE(test::WriteFile(image, data));

  // A 16 MiB hole across three chunks, and pages that hit the first sector,
  // the middle or the end of a file, or nothing at all.
  std::vector<SectorRange> bad = {{20 * 2048 + kPageSectors, 16 * 2048}};
  // Rounding down keeps the file's first sector inside the page. For example, first_lba 2093 gives
  // a page of 2088..2095.
  for (size_t i : {2u, 5u, 9u, 80u, 81u, 110u}) bad.push_back({files[i].first_lba / 8 * 8, kPageSectors});
  for (size_t i : {3u, 90u}) bad.push_back({(files[i].first_lba + files[i].sectors / 2) / 8 * 8, kPageSectors});
  bad.push_back({(files[100].first_lba + files[100].sectors - 1) / 8 * 8, kPageSectors});
  for (uint64_t lba : {40u * 2048 + 2000u, 50u * 2048 + 300u, 63u * 2048 + 100u})
    bad.push_back({lba / 8 * 8, kPageSectors});
  // Pages that fall inside the big hole or touch one another collapse into one range. The report
  // is expected to hold exactly this merged list, in order.
  std::vector<SectorRange> merged;
  for (const SectorRange& r : bad) AddMergedRange(merged, r.first, r.count);

  test::FailingImage failing;
  ASSERT_TRUE(failing.Serve(image, image_bytes, merged));
  const std::string json = dir_.File("scan.json");
  const test::CommandResult r = test::RunCli("scan " + failing.device() + " --json " + json);
  // Exit 0 even with bad sectors, because much of the source is still readable.
  ASSERT_EQ(r.exit_code, 0) << r.out;

  std::ifstream f(json);
  // Parsing without exceptions turns a missing or broken file into a non-object, which the next
  // assert catches.
  const auto got = nlohmann::json::parse(f, nullptr, false);
  ASSERT_TRUE(got.is_object());
  std::vector<SectorRange> reported;
  for (const auto& range : got["read_errors"]["ranges"])
    reported.push_back({range["first_lba"].get<uint64_t>(), range["sectors"].get<uint64_t>()});
  EXPECT_EQ(reported, merged);
  EXPECT_EQ(got["read_errors"]["sectors"].get<uint64_t>(), SectorsIn(merged));
  EXPECT_NE(r.out.find("unreadableSectors: " + std::to_string(SectorsIn(merged))), std::string::npos) << r.out;

  std::set<uint64_t> found;
  for (const auto& file : got["files"]) found.insert(file["first_lba"].get<uint64_t>());
  size_t readable = 0;
  for (const Placed& p : files) {
    // Files that touch a bad sector may or may not be found. Only the rest must be.
    if (Overlaps(p, merged)) continue;
    ++readable;
    EXPECT_TRUE(found.count(p.first_lba)) << "file at " << p.first_lba << " not found";
  }
  // Keeps the test from passing with almost nothing checked, should the bad ranges cover most
  // files.
  EXPECT_GT(readable, files.size() / 2);
}

TEST_F(CliScanReadErrors, ASourceOfWhichNothingCanBeReadFailsTheScan) {
  const uint64_t image_bytes = 16 * kMiB;
  const std::string image = dir_.File("dead.img");
  ASSERT_TRUE(test::WriteFile(image, std::vector<uint8_t>(image_bytes, 0x5A)));
  test::FailingImage failing;
  const std::vector<SectorRange> all = {{0, image_bytes / kSectorBytes}};
  ASSERT_TRUE(failing.Serve(image, image_bytes, all));
  const std::string json = dir_.File("scan.json");
  // Stderr is folded into the output so the "could be read" message can be searched.
  const test::CommandResult r = test::RunCli("scan " + failing.device() + " --json " + json + " 2>&1");
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.out.find("could be read"), std::string::npos) << r.out;
  std::ifstream f(json);
  const auto got = nlohmann::json::parse(f, nullptr, false);
  ASSERT_TRUE(got.is_object());
  // The JSON is still written, with all the sectors as one range.
  EXPECT_EQ(got["read_errors"]["sectors"].get<uint64_t>(), image_bytes / kSectorBytes);
  EXPECT_EQ(got["read_errors"]["ranges"].size(), 1u);
}

}  // namespace
}  // namespace trovium
