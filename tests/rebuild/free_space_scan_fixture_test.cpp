// The deleted-file mode reads only the chunks of the scanned volume that hold
// free clusters. The chunks expected are worked out from The Sleuth Kit's
// view of the image (blkls: the unallocated blocks; fsstat: block and data
// area geometry), never from our own readers.

#include <gtest/gtest.h>

#include "common/image_scan.h"

#include <cstdio>
#include <mutex>
#include <random>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/noise_jpeg.h"
#include "common/test_support.h"
#include "core/user_prompt.h"
#include "io/recovery_mode.h"
#include "io/sector_source.h"
#include "io/sizes.h"
#include "rebuild/post_scan.h"
#include "scan/chunk_order.h"
#include "scan/job_state.h"

namespace trovium {
namespace {

using test::RunCommand;

uint64_t ImageSectors(const std::string& image) {
  CSectorSource probe;
  if (!OpenImage(image, probe)) return 0;
  const uint64_t sectors = GetSourceSize(probe) / 512;
  CloseSource(probe);
  return sectors;
}

// A number after `label` in fsstat's output; false when absent.
bool FsstatNumber(const std::string& out, const std::string& label, uint64_t& value) {
  const size_t at = out.find(label);
  if (at == std::string::npos) return false;
  value = std::stoull(out.substr(at + label.size()));
  return true;
}

// The chunks The Sleuth Kit's view says hold free space: those of its
// unallocated blocks; for FAT also the chunks before the data area and the
// one with the last sector; for exFAT every chunk.
std::set<uint64_t> ExpectedChunks(const std::string& image, uint64_t sectors) {
  std::set<uint64_t> chunks;
  const test::CommandResult fsstat = RunCommand("fsstat '" + image + "'");
  EXPECT_EQ(fsstat.exit_code, 0);
  const bool fat = fsstat.out.find("File System Type: FAT") != std::string::npos;
  if (fsstat.out.find("File System Type: exFAT") != std::string::npos) {
    for (uint64_t c = 0; c < sectors; c += kChunkSectors) chunks.insert(c);
    return chunks;
  }
  uint64_t cluster_bytes = 0;
  EXPECT_TRUE(FsstatNumber(fsstat.out, "Cluster Size: ", cluster_bytes));
  const test::CommandResult blkls = RunCommand("blkls -l '" + image + "'");
  EXPECT_EQ(blkls.exit_code, 0);
  std::istringstream lines(blkls.out);
  std::string line;
  uint64_t unit = 1;
  while (std::getline(lines, line)) {
    if (line.starts_with("blkls|")) unit = line.ends_with("|Cluster") ? cluster_bytes / 512 : 1;
    if (line.empty() || line[0] < '0' || line[0] > '9') continue;
    const uint64_t block = std::stoull(line);
    chunks.insert(block * unit / kChunkSectors * kChunkSectors);
    chunks.insert(((block + 1) * unit - 1) / kChunkSectors * kChunkSectors);
  }
  if (fat) {
    uint64_t data = 0;
    EXPECT_TRUE(FsstatNumber(fsstat.out, "Data Area: ", data));
    for (uint64_t c = 0; c < data; c += kChunkSectors) chunks.insert(c);
    chunks.insert((sectors - 1) / kChunkSectors * kChunkSectors);
  }
  return chunks;
}

struct FreeSpaceScan {
  ScriptedPrompt prompt;
  ChunkOrder order;
  HitStore hits;
  FoundFileStore store;
  ScanParameter scan;
  PostScanContext context;
  std::mutex lock;
  std::vector<uint64_t> read;  // chunk LBAs, in reading order

  FreeSpaceScan(const std::string& image, uint64_t sectors) {
    SetUserPrompt(&prompt);
    test::AimScanAtImage(scan, image, sectors, kModeDeleted, order, hits);
    context.store = &store;
    context.parse_file_sys = [] { return true; };
    context.mounted_volumes = [](uint64_t, uint64_t) { return std::vector<VolumeRecord>{}; };
    InstallPostScanHooks(scan, context);
    scan.hooks.before_chunk_read = [this](uint64_t lba) {
      std::lock_guard<std::mutex> hold(lock);
      read.push_back(lba);
    };
  }
  ~FreeSpaceScan() {
    ShutdownDeepScan(scan);
    SetUserPrompt(nullptr);
  }
  bool Run() {
    if (!StartDeepScan(scan)) return false;
    WaitDeepScan(scan);
    return scan.ScanState.load() == kScanFinished;
  }
};

// A 64 MiB FAT16 made by mkfs.fat whose middle is filled by one 24 MiB file,
// so that whole chunks hold no free cluster.
std::string MakeFullFat16(const test::TempDir& dir) {
  const std::string image = dir.File("fat16.img");
  const std::string big = dir.File("big.bin");
  const std::string cmd = "mkfs.fat -F 16 -s 4 -C '" + image + "' 65536 >/dev/null && " +
                          "head -c 25165824 /dev/urandom > '" + big + "' && mcopy -i '" + image + "' '" + big +
                          "' ::big.bin && printf deleted > '" + dir.File("d.txt") + "' && mcopy -i '" + image +
                          "' '" + dir.File("d.txt") + "' ::d.txt && mdel -i '" + image + "' ::d.txt";
  EXPECT_EQ(RunCommand(cmd).exit_code, 0);
  return image;
}

TEST(FreeSpaceScan, ModeTwoReadsTheChunksHoldingFreeClusters) {
  for (const char* tool : {"blkls", "fsstat", "mkfs.fat", "mcopy", "mdel"}) ASSERT_TRUE(test::RequireTool(tool));
  test::TempDir dir;
  const std::vector<std::string> images = {test::TestDataPath("fixtures/fat32.img"),
                                           test::TestDataPath("fixtures/ntfs.img"),
                                           test::TestDataPath("fixtures/exfat.img"), MakeFullFat16(dir)};
  for (const std::string& image : images) {
    SCOPED_TRACE(image);
    const uint64_t sectors = ImageSectors(image);
    ASSERT_GT(sectors, 0u);
    const std::set<uint64_t> expected = ExpectedChunks(image, sectors);
    FreeSpaceScan run(image, sectors);
    ASSERT_TRUE(run.Run());
    const std::set<uint64_t> read(run.read.begin(), run.read.end());
    EXPECT_EQ(read.size(), run.read.size()) << "a chunk was read twice";
    EXPECT_EQ(read, expected);
    EXPECT_EQ(std::vector<uint64_t>(read.begin(), read.end()), run.order.FreeSpaceChunks);
    EXPECT_EQ(run.scan.final_stats.totalSectors, run.order.FreeSpaceChunks.size() * kChunkSectors);
    std::printf("%s: %zu of %llu chunks read\n", image.substr(image.rfind('/') + 1).c_str(), read.size(),
                static_cast<unsigned long long>((sectors + kChunkSectors - 1) / kChunkSectors));
  }
}

// The FAT16 made above has chunks without a free cluster: the test above
// would pass on a plan listing every chunk without this.
TEST(FreeSpaceScan, FullChunksOfAFat16AreLeftOut) {
  ASSERT_TRUE(test::RequireTool("mkfs.fat"));
  test::TempDir dir;
  const std::string image = MakeFullFat16(dir);
  const uint64_t sectors = ImageSectors(image);
  const std::set<uint64_t> expected = ExpectedChunks(image, sectors);
  EXPECT_LT(expected.size(), (sectors + kChunkSectors - 1) / kChunkSectors);
  EXPECT_GE(expected.size(), 2u);
}

// An NTFS volume whose bitmap cannot be loaded (the $Bitmap record lost its
// signature): nothing is listed and the scan ends at once, without error.
TEST(FreeSpaceScan, UnloadableBitmapListsNothing) {
  test::TempDir dir;
  const std::string image = dir.File("ntfs.img");
  std::vector<uint8_t> bytes = test::ReadFile(test::TestDataPath("fixtures/ntfs.img"));
  ASSERT_GT(bytes.size(), 512u);
  const uint64_t sector = bytes[11] | bytes[12] << 8;
  const uint64_t cluster = sector * bytes[13];
  uint64_t mft = 0;
  for (int i = 7; i >= 0; --i) mft = mft << 8 | bytes[48 + i];
  const int8_t per_record = static_cast<int8_t>(bytes[64]);
  const uint64_t record = per_record < 0 ? uint64_t{1} << -per_record : per_record * cluster;
  const uint64_t at = mft * cluster + 6 * record;
  ASSERT_LT(at + 4, bytes.size());
  ASSERT_EQ(std::string(bytes.begin() + at, bytes.begin() + at + 4), "FILE");
  for (int i = 0; i < 4; ++i) bytes[at + i] = 0;
  ASSERT_TRUE(test::WriteFile(image, bytes));

  FreeSpaceScan run(image, bytes.size() / 512);
  ASSERT_TRUE(run.Run());
  EXPECT_TRUE(run.read.empty());
  EXPECT_TRUE(run.order.FreeSpaceChunks.empty());
  EXPECT_EQ(run.scan.final_stats.totalSectors, 0u);
}

// The CLI's deleted-file scan reads sectors and reports the deleted file's carve.
TEST(FreeSpaceScan, CliDeletedModeExaminesFreeSpace) {
  ASSERT_TRUE(test::RequireTool("mkfs.fat"));
  test::TempDir dir;
  const std::string image = dir.File("fat.img");
  const std::string jpeg = dir.File("p.jpg");
  std::mt19937 rng(20);
  ASSERT_TRUE(test::WriteFile(jpeg, test::NoiseJpeg(rng, 20000)));
  // The JPEG is written, then deleted: its clusters are free again.
  const std::string cmd = "mkfs.fat -F 16 -C '" + image + "' 32768 >/dev/null && mcopy -i '" + image + "' '" +
                          jpeg + "' ::p.jpg && mdel -i '" + image + "' ::p.jpg";
  ASSERT_EQ(RunCommand(cmd).exit_code, 0);
  const test::CommandResult r = test::RunCli("scan '" + image + "' --mode deleted --json - 2>/dev/null");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const nlohmann::json doc = nlohmann::json::parse(r.out.substr(r.out.find('{')), nullptr, false);
  ASSERT_TRUE(doc.is_object()) << r.out;
  EXPECT_GT(doc["stats"]["done_sectors"].get<uint64_t>(), 0u);
  EXPECT_GT(doc["stats"]["total_sectors"].get<uint64_t>(), 0u);
  bool carved = false;
  for (const auto& f : doc["files"]) carved |= f["kind"].get<int>() == 46 && f["size"].get<uint64_t>() > 20000;
  EXPECT_TRUE(carved) << r.out;
}

}  // namespace
}  // namespace trovium
