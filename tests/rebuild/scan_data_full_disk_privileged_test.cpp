// Saving scan data onto a file system that runs full (a 1 MiB tmpfs): the
// save fails, the file saved before stays as it was and no temporary file is
// left behind.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "io/struct_kind.h"
#include "rebuild/owned_hit_store.h"
#include "rebuild/scan_data_hooks.h"
#include "scan/chunk_map.h"

namespace trovium {
namespace {

namespace fs = std::filesystem;

struct SmallTmpfs {
  explicit SmallTmpfs(const std::string& at) : path(at) {
    fs::create_directory(path);
    mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~SmallTmpfs() {
    if (mounted) ::umount(path.c_str());
  }
  std::string path;
  bool mounted = false;
};

// A scan of four chunks with `records` file-record hits of long names.
void FillScan(ChunkOrder& order, HitStore& hits, size_t records) {
  const uint64_t sectors = 4 * kChunkSectors;
  SavedScan s;
  s.disk_name = "disk";
  s.map = {2, 2, 0, 0};
  for (size_t i = 0; i < records; ++i) {
    FileRecordSummary r;
    r.record = static_cast<uint32_t>(i);
    r.name = std::string(100, 'n') + std::to_string(i);
    s.summaries.push_back(r);
    s.hits.push_back({StructKind::kNtfsFileRecord, 0, i * 2 % sectors, s.summaries.size()});
  }
  ASSERT_TRUE(ApplySavedScan(s, sectors, order, hits));
}

TEST(ScanDataFullDisk, ASaveThatRunsOutOfRoomKeepsTheOldFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  test::TempDir tmp;
  SmallTmpfs mnt(tmp.File("mnt"));
  ASSERT_TRUE(mnt.mounted) << "mount tmpfs";
  const std::string path = mnt.path + "/" + kScanDataFileName;

  ChunkOrder small_order, big_order;
  test::OwnedHitStore small_hits, big_hits;
  FillScan(small_order, small_hits, 10);
  FillScan(big_order, big_hits, 20000);  // about 5 MiB of records
  ASSERT_TRUE(SaveScanData(path, "disk", small_order, small_hits));
  const std::vector<uint8_t> old_bytes = test::ReadFile(path);
  ASSERT_GT(old_bytes.size(), 1000u);

  EXPECT_FALSE(SaveScanData(path, "disk", big_order, big_hits));
  EXPECT_EQ(test::ReadFile(path), old_bytes);
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(mnt.path)) {
    ++entries;
    EXPECT_EQ(e.path().filename(), kScanDataFileName);
  }
  EXPECT_EQ(entries, 1u);
  // The old file is still a scan of its device, with its ten records.
  ChunkOrder order;
  test::OwnedHitStore hits;
  ASSERT_TRUE(CreateHitStore(hits, 4 * kChunkSectors));
  ASSERT_TRUE(LoadScanData(path, 4 * kChunkSectors, order, hits, nullptr));
  HitList all{MemAllocator<ScanHit>(kTagCollectedHits)};
  CollectHits(hits, all, false, false);
  EXPECT_EQ(all.size(), 10u);
}

}  // namespace
}  // namespace trovium
