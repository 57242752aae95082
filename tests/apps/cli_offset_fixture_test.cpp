// `--offset SECTORS` of ls, recover, scan and sectors: an MBR disk is built
// with sfdisk around a volume made by mkfs.fat/mtools, mkntfs/ntfscp or taken
// from the exFAT fixture, and read from the partition's first sector on as
// The Sleuth Kit reads it with `-o`. The LBAs printed count from the offset.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "common/tsk_truth.h"

namespace trovium {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kPartitionStart = 2048;

struct VolumeCase {
  const char* name;
  const char* mbr_type;               // sfdisk's partition type
  std::vector<const char*> tools;     // needed to make the volume
  const char* make;                   // shell in the case's folder: makes vol.img (a.txt, b.bin, c.txt there)
  const char* fixture;                // or: the volume is this test-data image
};

const VolumeCase kCases[] = {
    {"fat16", "6", {"mkfs.fat", "mmd", "mcopy", "mdel"},
     "truncate -s 16M vol.img && mkfs.fat -F 16 -n OFFSET vol.img >/dev/null && export MTOOLS_SKIP_CHECK=1 && "
     "mmd -i vol.img ::/docs && mcopy -i vol.img a.txt ::/docs/a.txt && mcopy -i vol.img b.bin ::/b.bin && "
     "mcopy -i vol.img c.txt ::/c.txt && mdel -i vol.img ::/c.txt",
     nullptr},
    {"ntfs", "7", {"mkntfs", "ntfscp"},
     "truncate -s 16M vol.img && mkntfs -F -q -Q -p 2048 vol.img >/dev/null 2>&1 && "
     "ntfscp -q vol.img a.txt a.txt && ntfscp -q vol.img b.bin b.bin",
     nullptr},
    {"exfat", "7", {}, nullptr, "exfat-fragmented.img"},
};

// Named by its name in test listings, not by its bytes.
void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.name; }

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

nlohmann::json Json(const test::CommandResult& r) { return nlohmann::json::parse(r.out, nullptr, false); }

// path -> (size, deleted, dir) of a listing, FAT's deleted names normalised.
using Listing = std::map<std::string, std::tuple<uint64_t, bool, bool>>;

Listing TskFiles(const std::string& image, uint64_t offset) {
  Listing out;
  for (const test::TskEntry& e : test::TskListing(image, offset))
    out[e.deleted ? test::NormalisedDeletedPath(e.path) : e.path] = {e.dir ? 0 : e.size, e.deleted, e.dir};
  return out;
}

Listing CliFiles(const nlohmann::json& volume) {
  Listing out;
  for (const nlohmann::json& f : volume["files"]) {
    const std::string path = f["path"].get<std::string>();
    const bool deleted = f["deleted"].get<bool>();
    out[deleted ? test::NormalisedDeletedPath(path) : path] = {f["size"].get<uint64_t>(), deleted, f["dir"].get<bool>()};
  }
  return out;
}

// LBAs of the structures `sectors --json` found, by kind.
std::map<int, std::vector<uint64_t>> CensusLbas(const nlohmann::json& census) {
  std::map<int, std::vector<uint64_t>> out;
  for (const nlohmann::json& k : census["kinds"]) out[k["kind"].get<int>()] = k["lbas"].get<std::vector<uint64_t>>();
  return out;
}

// (kind, lba) of the structure hits of `scan --json` (kinds 172 and up).
std::set<std::pair<int, uint64_t>> StructureHits(const nlohmann::json& scan) {
  std::set<std::pair<int, uint64_t>> out;
  for (const nlohmann::json& h : scan["hits"])
    if (h["kind"].get<int>() >= 172) out.insert({h["kind"].get<int>(), h["lba"].get<uint64_t>()});
  return out;
}

class OffsetDisk : public ::testing::TestWithParam<VolumeCase> {
 protected:
  // disk.img: an MBR, one partition at kPartitionStart holding the volume,
  // and 1 MiB of zeros after it.
  void SetUp() override {
    const VolumeCase& c = GetParam();
    for (const char* tool : {"sfdisk", "fls", "icat"}) ASSERT_TRUE(test::RequireTool(tool));
    for (const char* tool : c.tools) ASSERT_TRUE(test::RequireTool(tool));
    std::mt19937 rng(7);
    for (const auto& [name, bytes] : {std::pair{"a.txt", 3000}, std::pair{"b.bin", 70000}, std::pair{"c.txt", 9000}}) {
      std::vector<uint8_t> data(bytes);
      for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
      ASSERT_TRUE(test::WriteFile(dir_.File(name), data));
    }
    const std::string vol = dir_.File("vol.img");
    if (c.fixture) {
      fs::copy_file(test::TestDataPath(c.fixture), vol);
    } else {
      ASSERT_EQ(test::RunCommand("cd " + Quoted(dir_.path()) + " && " + c.make).exit_code, 0) << c.make;
    }
    volume_sectors_ = fs::file_size(vol) / 512;
    disk_ = dir_.File("disk.img");
    disk_sectors_ = kPartitionStart + volume_sectors_ + 2048;
    const std::string table = "printf 'label: dos\\nstart=" + std::to_string(kPartitionStart) +
                              ", size=" + std::to_string(volume_sectors_) + ", type=" + c.mbr_type + "\\n'";
    ASSERT_EQ(test::RunCommand("truncate -s " + std::to_string(disk_sectors_ * 512) + " " + Quoted(disk_) + " && " +
                               table + " | sfdisk -q " + Quoted(disk_) + " >/dev/null && dd if=" + Quoted(vol) +
                               " of=" + Quoted(disk_) + " bs=512 seek=" + std::to_string(kPartitionStart) +
                               " conv=notrunc status=none")
                  .exit_code,
              0);
  }

  test::TempDir dir_;
  std::string disk_;
  uint64_t volume_sectors_ = 0;
  uint64_t disk_sectors_ = 0;
};

// ls --offset lists what fls -o lists, with LBAs from the offset; ls without
// it finds the same volume through the table, at its place on the disk.
TEST_P(OffsetDisk, LsListsWhatFlsListsAtTheOffset) {
  const Listing truth = TskFiles(disk_, kPartitionStart);
  ASSERT_GE(truth.size(), 2u);
  const test::CommandResult r = test::RunCli("ls --json --offset 2048 " + Quoted(disk_) + " 2>/dev/null");
  ASSERT_EQ(r.exit_code, 0);
  const nlohmann::json got = Json(r);
  ASSERT_TRUE(got.is_object()) << r.out;
  EXPECT_EQ(got["offset"], kPartitionStart);
  ASSERT_EQ(got["volumes"].size(), 1u);
  EXPECT_EQ(got["volumes"][0]["start_lba"], 0u);
  // As a bare volume, read to the end of the view: fls -o knows no end either.
  EXPECT_EQ(got["volumes"][0]["sector_count"], disk_sectors_ - kPartitionStart);
  EXPECT_EQ(CliFiles(got["volumes"][0]), truth);
  // A file's data lies where fls -o's volume puts it: inside the view.
  for (const nlohmann::json& f : got["volumes"][0]["files"])
    EXPECT_LT(f["data_lba"].get<uint64_t>(), volume_sectors_) << f["path"];

  const test::CommandResult whole = test::RunCli("ls --json " + Quoted(disk_) + " 2>/dev/null");
  ASSERT_EQ(whole.exit_code, 0);
  const nlohmann::json disk = Json(whole);
  EXPECT_EQ(disk["offset"], 0u);
  ASSERT_EQ(disk["volumes"].size(), 1u);
  EXPECT_EQ(disk["volumes"][0]["start_lba"], kPartitionStart);
  EXPECT_EQ(CliFiles(disk["volumes"][0]), truth);
}

// Nothing at the offset: exit 2, naming it. At or past the end (or so far
// that sector arithmetic would overflow): a usage error, exit 1.
TEST_P(OffsetDisk, WrongOffsetsAreRefused) {
  const test::CommandResult nothing = test::RunCli("ls --offset 1 " + Quoted(disk_) + " 2>&1 >/dev/null");
  EXPECT_EQ(nothing.exit_code, 2);
  EXPECT_NE(nothing.out.find("at sector 1 of"), std::string::npos) << nothing.out;
  const std::string sectors = std::to_string(disk_sectors_);
  const std::vector<std::string> commands = {"ls", "recover --out " + Quoted(dir_.File("out")), "scan", "sectors"};
  for (const std::string& command : commands) {
    for (const std::string& offset : {sectors, std::string("18446744073709551615")}) {
      SCOPED_TRACE(command + " --offset " + offset);
      const test::CommandResult past =
          test::RunCli(command + " --offset " + offset + " " + Quoted(disk_) + " 2>&1 >/dev/null");
      EXPECT_EQ(past.exit_code, 1);
      EXPECT_NE(past.out.find("has only " + sectors + " sectors"), std::string::npos) << past.out;
    }
  }
  EXPECT_FALSE(fs::exists(dir_.File("out")));
}

// recover --offset writes every existing file with the bytes icat -o gives.
TEST_P(OffsetDisk, RecoverWritesWhatIcatReads) {
  const test::CommandResult r = test::RunCli("recover --offset 2048 --existing --yes --json --out " +
                                             Quoted(dir_.File("out")) + " " + Quoted(disk_) + " 2>/dev/null");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(Json(r)["offset"], kPartitionStart);
  fs::path volume_dir;
  for (const fs::directory_entry& top : fs::directory_iterator(dir_.File("out")))
    for (const fs::directory_entry& v : fs::directory_iterator(top.path()))
      if (v.is_directory()) volume_dir = v.path();  // report.json lies beside
  ASSERT_FALSE(volume_dir.empty());
  size_t compared = 0;
  for (const test::TskEntry& e : test::TskListing(disk_, kPartitionStart)) {
    if (e.dir || e.deleted) continue;
    SCOPED_TRACE(e.path);
    const std::string want = test::TskFileBytes(disk_, e.inode, kPartitionStart);
    ASSERT_EQ(want.size(), e.size);
    const std::vector<uint8_t> got = test::ReadFile((volume_dir / e.path).string());
    EXPECT_TRUE(std::string(got.begin(), got.end()) == want);
    ++compared;
  }
  EXPECT_GE(compared, 2u);
}

// sectors and scan from the offset find what they find on the whole disk in
// the partition, each LBA less the offset: the boot sector at 0.
TEST_P(OffsetDisk, SectorsAndScanCountFromTheOffset) {
  const nlohmann::json census = Json(test::RunCli("sectors --json " + Quoted(disk_) + " 2>/dev/null"));
  const nlohmann::json view = Json(test::RunCli("sectors --json --offset 2048 " + Quoted(disk_) + " 2>/dev/null"));
  ASSERT_TRUE(census.is_object() && view.is_object());
  EXPECT_EQ(census["offset"], 0u);
  EXPECT_EQ(view["offset"], kPartitionStart);
  EXPECT_EQ(view["sectors"], disk_sectors_ - kPartitionStart);
  std::map<int, std::vector<uint64_t>> shifted;
  for (const auto& [kind, lbas] : CensusLbas(census))
    for (uint64_t lba : lbas)
      if (lba >= kPartitionStart) shifted[kind].push_back(lba - kPartitionStart);
  const std::map<int, std::vector<uint64_t>> in_view = CensusLbas(view);
  EXPECT_EQ(in_view, shifted);
  bool boot_at_zero = false;
  for (const auto& [kind, lbas] : in_view) boot_at_zero |= !lbas.empty() && lbas.front() == 0;
  EXPECT_TRUE(boot_at_zero);

  const std::string count = std::to_string(volume_sectors_);
  const nlohmann::json disk_scan = Json(test::RunCli("scan --json - --start 2048 --count " + count + " " +
                                                     Quoted(disk_) + " 2>/dev/null"));
  const nlohmann::json view_scan = Json(test::RunCli("scan --json - --offset 2048 --start 0 --count " + count + " " +
                                                     Quoted(disk_) + " 2>/dev/null"));
  ASSERT_TRUE(disk_scan.is_object() && view_scan.is_object());
  EXPECT_EQ(view_scan["offset"], kPartitionStart);
  std::set<std::pair<int, uint64_t>> expected;
  for (const auto& [kind, lba] : StructureHits(disk_scan)) expected.insert({kind, lba - kPartitionStart});
  EXPECT_EQ(StructureHits(view_scan), expected);
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(view_scan["stats"]["done_sectors"], volume_sectors_);
}

INSTANTIATE_TEST_SUITE_P(Volumes, OffsetDisk, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A disk of 4096-byte logical sectors (tests/data/disk-4kn.sh): the offset
// counts 512-byte sectors, the source's own, whatever the disk's sectors were.
TEST(OffsetDisk4kn, ListsEachVolumeFromItsStart) {
  ASSERT_TRUE(test::RequireTool("fls"));
  const std::string image = test::TestDataPath("disk-4kn.img");
  for (const uint64_t start : {uint64_t{256 * 8}, uint64_t{8448 * 8}}) {  // mmls -b 4096, in 512-byte sectors
    SCOPED_TRACE(start);
    const test::CommandResult r =
        test::RunCli("ls --json --offset " + std::to_string(start) + " " + Quoted(image) + " 2>/dev/null");
    ASSERT_EQ(r.exit_code, 0);
    const nlohmann::json got = Json(r);
    ASSERT_EQ(got["volumes"].size(), 1u);
    EXPECT_EQ(got["volumes"][0]["start_lba"], 0u);
    Listing truth = TskFiles(image, start);
    ASSERT_GE(truth.size(), 2u);
    EXPECT_EQ(CliFiles(got["volumes"][0]), truth);
  }
}

}  // namespace
}  // namespace trovium
