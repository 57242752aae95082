// The chunk list's edge rules on small maps: a chunk is kept for the clusters
// that really overlap it, never for clusters of other chunks; the chunk after
// the volume is never listed; a FAT without its table keeps its edges only.

#include <gtest/gtest.h>

#include <vector>

#include "io/sizes.h"
#include "rebuild/free_space_chunks.h"

namespace trovium {
namespace {

constexpr uint64_t K = kChunkSectors;

// An NTFS map of `clusters` 8-sector clusters from start, all in use but `free_clusters`.
FreeSpaceMap Ntfs(uint64_t start, uint64_t clusters, std::vector<uint64_t> free_clusters, uint64_t bitmap_bytes = 0) {
  FreeSpaceMap m;
  m.fs_kind = kFsNtfs;
  m.form = AllocationMapForm::kClusterBitmap;
  m.data_lba = start;
  m.cluster_sectors = 8;
  m.cluster_count = clusters;
  m.bytes.assign(bitmap_bytes != 0 ? bitmap_bytes : (clusters + 7) / 8, 0xFF);
  for (uint64_t c : free_clusters)
    if (c / 8 < m.bytes.size()) m.bytes[c / 8] &= static_cast<uint8_t>(~(1u << (c % 8)));
  return m;
}

TEST(FreeSpaceChunks, NtfsKeepsTheChunksItsFreeClustersOverlap) {
  struct Case {
    const char* what;
    FreeSpaceMap map;
    uint64_t start, count;
    std::vector<uint64_t> expected;
  };
  const std::vector<Case> cases = {
      {"one free cluster in the middle chunk", Ntfs(0, 3 * K / 8, {K / 8 + 5}), 0, 3 * K, {K}},
      {"no free cluster", Ntfs(0, 3 * K / 8, {}), 0, 3 * K, {}},
      // Cluster 2047 holds sectors 16380 .. 16387: free sectors in both chunks.
      {"a free cluster across a chunk boundary", Ntfs(4, 3 * K / 8 - 1, {2047}), 4, 3 * K - 8, {0, K}},
      {"the volume's first cluster free, the volume ends inside its third chunk", Ntfs(100, 2 * K / 8 + 10, {0}),
       100, 2 * K + 80, {0}},
      {"the last cluster free, volume ends inside a chunk", Ntfs(100, 2 * K / 8 + 10, {2 * K / 8 + 9}), 100,
       2 * K + 80, {2 * K}},
      {"a volume ending on a chunk boundary lists no chunk after it", Ntfs(0, 2 * K / 8, {2 * K / 8 - 1}), 0, 2 * K,
       {K}},
      {"free clusters beyond the loaded bitmap are not looked at", Ntfs(0, 2 * K / 8, {}, K / 64), 0, 2 * K, {}},
      {"bit of a cluster beyond the volume is not looked at", Ntfs(0, 2 * K / 8 - 8, {2 * K / 8 - 4}, K / 32), 0,
       2 * K, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FreeSpaceChunkList(c.map, true, c.start, c.count), c.expected);
  }
  EXPECT_TRUE(FreeSpaceChunkList(Ntfs(0, 3 * K / 8, {5}), false, 0, 3 * K).empty()) << "bitmap not loaded";
}

TEST(FreeSpaceChunks, FatWithoutItsTableKeepsItsEdges) {
  FreeSpaceMap m;
  m.fs_kind = kFsFat32;
  m.form = AllocationMapForm::kFat32Table;
  m.data_lba = 2000;
  m.first_cluster = 2;
  m.cluster_sectors = 8;
  m.cluster_count = (4 * K - 2000) / 8;
  EXPECT_EQ(FreeSpaceChunkList(m, false, 0, 4 * K), (std::vector<uint64_t>{0, 3 * K}));
  m.bytes.assign((m.cluster_count + 2) * 4, 0xFF);  // every cluster in use ...
  const uint64_t c = 2 + (2 * K + 100 - 2000) / 8;  // ... but one in the third chunk
  for (int i = 0; i < 4; ++i) m.bytes[c * 4 + i] = 0;
  EXPECT_EQ(FreeSpaceChunkList(m, true, 0, 4 * K), (std::vector<uint64_t>{0, 2 * K, 3 * K}));
  m.cluster_sectors = 0;
  EXPECT_EQ(FreeSpaceChunkList(m, true, 0, 4 * K), (std::vector<uint64_t>{0, K, 2 * K, 3 * K}));
  FreeSpaceMap exfat;
  exfat.fs_kind = kFsExfat;
  EXPECT_EQ(FreeSpaceChunkList(exfat, false, 0, 2 * K + 1), (std::vector<uint64_t>{0, K, 2 * K}));
  FreeSpaceMap unknown;
  EXPECT_TRUE(FreeSpaceChunkList(unknown, false, 0, 2 * K).empty());
}

}  // namespace
}  // namespace trovium
