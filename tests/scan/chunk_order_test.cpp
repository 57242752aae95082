/*
 * Tests ChunkOrder, which chooses the chunk the reader gets next. A ChunkMap holds one state byte
 * per chunk, and SetUpChunkOrder fills it and PriorityChunks from a plan. NextChunk hands out
 * PriorityChunks entries first, then continues the walk over the range, claiming each chunk so it
 * is read once. Hints from AddPriorityChunk, GPT entries, boot sectors and file records join
 * PriorityChunks, newest first, but only on a big whole-device scan. Free-space modes read only
 * listed chunks, and a copied map can be reloaded to resume.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "common/sector_builder.h"
#include "core/memory_manager.h"
#include "scan/chunk_order.h"

namespace trovium {
namespace {

constexpr uint64_t kChunk = kChunkSectors;
// One gibibyte in 512-byte sectors: 2^30 / 512 = 0x200000.
constexpr uint64_t kGiB = 0x200000;  // sectors

// The map is sized by the whole device, not by the scan range.
void Plan(ChunkOrder& order, const ChunkOrderPlan& plan) {
  ASSERT_TRUE(order.map.Create(plan.device_sectors));
  SetUpChunkOrder(order, plan);
}

// Every chunk the reader would get, in order; stops at a bound well past the map.
std::vector<uint64_t> Drain(ChunkOrder& order) {
  std::vector<uint64_t> out;
  uint64_t lba = 0;
  while (out.size() <= order.map.size() + 1 && NextChunk(order, lba)) out.push_back(lba);
  return out;
}

// Lists the start LBA of each chunk from first through last, inclusive.
std::vector<uint64_t> Chunks(uint64_t first, uint64_t last) {
  std::vector<uint64_t> out;
  for (uint64_t c = first; c <= last; c += kChunk) out.push_back(c);
  return out;
}

TEST(ChunkOrderTest, SequentialWalkReadsEveryChunkOfTheRangeOnce) {
  struct Case {
    const char* what;
    uint64_t start, count, device;
    std::vector<uint64_t> expected;
  };
  // A partly covered chunk is read whole: a range of 3 chunks starting at 2048 touches chunks 0
  // through 3. A range past the device is clipped to the device's chunks.
  const Case cases[] = {
      // A chunk-aligned end is exclusive: the chunk after the range (here the
      // index equal to the map size) is never touched.
      {"whole device, aligned end", 0, 4 * kChunk, 4 * kChunk, Chunks(0, 3 * kChunk)},
      {"partition, aligned end", kChunk, 2 * kChunk, 6 * kChunk, Chunks(kChunk, 2 * kChunk)},
      {"unaligned start and end", 2048, 3 * kChunk, 5 * kChunk, Chunks(0, 3 * kChunk)},
      {"device of one sector short of a chunk", 0, kChunk - 1, kChunk - 1, {0}},
      {"range larger than the device", 0, 100 * kChunk, 3 * kChunk + 5, Chunks(0, 3 * kChunk)},
      {"empty range", kChunk, 0, 4 * kChunk, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChunkOrder order;
    Plan(order, {.mode = 1, .start_lba = c.start, .sector_count = c.count, .device_sectors = c.device});
    EXPECT_EQ(Drain(order), c.expected);
    uint64_t lba = 0;
    EXPECT_FALSE(NextChunk(order, lba)) << "asked again after the end";
    // A chunk handed out but never examined stays kChunkRead, and every chunk never handed out
    // stays kChunkNotScanned.
    for (uint64_t i = 0; i < order.map.size(); ++i) {
      bool listed = std::count(c.expected.begin(), c.expected.end(), i * kChunk) == 1;
      EXPECT_EQ(order.map.Get(i), listed ? kChunkRead : kChunkNotScanned) << i;
    }
  }
}

TEST(ChunkOrderTest, MapSizeComesFromAValidatedCount) {
  ChunkMap map;
  EXPECT_FALSE(map.Create(0));
  // A rejected Create leaves the map empty. ChunkCountFor rounds up, so UINT64_MAX sectors give
  // UINT64_MAX / kChunk + 1 chunks.
  EXPECT_FALSE(map.Create(UINT64_MAX));  // would be 2^50 chunks
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(ChunkCountFor(UINT64_MAX), (UINT64_MAX / kChunk) + 1);
  // kChunk + 1 sectors need 2 chunks, so index 2 lies outside the map: Get reports that, and Claim
  // and MarkExamined refuse.
  ASSERT_TRUE(map.Create(kChunk + 1));
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.Get(2), kChunkOutsideMap);
  EXPECT_FALSE(map.Claim(2));
  EXPECT_FALSE(map.MarkExamined(2));
}

TEST(ChunkOrderTest, PriorityRangeIsReadFirstAndOnlyOnce) {
  ChunkOrder order;
  Plan(order, {.mode = 1, .start_lba = 0, .sector_count = 4 * kChunk, .device_sectors = 4 * kChunk,
                .priority_start = 20000, .priority_size = 100});
  // The chunk holding the priority range comes first, and the walk later skips it.
  EXPECT_EQ(Drain(order), (std::vector<uint64_t>{kChunk, 0, 2 * kChunk, 3 * kChunk}));
}

TEST(ChunkOrderTest, HugePriorityRangeIsClippedToTheScanRange) {
  ChunkOrder order;
  Plan(order, {.mode = 3, .start_lba = 2 * kChunk, .sector_count = 3 * kChunk, .device_sectors = 8 * kChunk,
                .priority_start = kChunk, .priority_size = UINT64_MAX});
  // Starting at chunk 1 with size UINT64_MAX, the range is clipped to chunks 2 to 4 of the scan
  // instead of overflowing start + size.
  EXPECT_EQ(order.PriorityChunks.size(), 3u);
  EXPECT_EQ(Drain(order), Chunks(2 * kChunk, 4 * kChunk));
}

TEST(ChunkOrderTest, BigWholeDeviceScanThresholds) {
  struct Case {
    uint64_t start, count, device;
    bool removable, big;
  };
  // Exactly kBigScanRemovableSectors on a removable disk is not big, and one more sector is. A
  // scan that misses part of the device, by count or by start, is never big.
  const Case cases[] = {
      {0, kBigScanRemovableSectors, kBigScanRemovableSectors, true, false},
      {0, kBigScanRemovableSectors + 1, kBigScanRemovableSectors + 1, true, true},
      {0, kBigScanFixedSectors + 1, kBigScanFixedSectors + 1, false, true},
      {0, kBigScanFixedSectors + 1, kBigScanFixedSectors + 2, false, false},  // not the whole device
      {2048, kBigScanFixedSectors + 1, kBigScanFixedSectors + 2049, false, false},
  };
  for (const Case& c : cases) {
    ChunkOrderPlan plan{.start_lba = c.start, .sector_count = c.count, .device_sectors = c.device,
                        .removable = c.removable};
    EXPECT_EQ(IsBigWholeDeviceScan(plan), c.big) << c.count << " removable " << c.removable;
  }
}

TEST(ChunkOrderTest, BigRemovableDiskIsSweptPerGibibyteFirst) {
  const uint64_t sectors = 500 * kGiB;  // 500 GiB
  ChunkOrder order;
  // The first 500 reads are the first chunk of each GiB. The walk then starts over at chunk 1, and
  // the size and set checks show every chunk is read exactly once.
  Plan(order, {.mode = 4, .start_lba = 0, .sector_count = sectors, .device_sectors = sectors, .removable = true});
  ASSERT_EQ(order.BigWholeDeviceScan, 1);
  std::vector<uint64_t> read = Drain(order);
  ASSERT_EQ(read.size(), sectors / kChunk);
  for (uint64_t i = 0; i < 500; ++i) ASSERT_EQ(read[i], i * kGiB) << i;
  EXPECT_EQ(read[500], kChunk);  // the walk resumes at the start, skipping what was read
  EXPECT_EQ(std::set<uint64_t>(read.begin(), read.end()).size(), read.size());
}

TEST(ChunkOrderTest, HintsOnABigScan) {
  const uint64_t sectors = kBigScanFixedSectors + kChunk;
  ChunkOrder order;
  Plan(order, {.mode = 1, .start_lba = 0, .sector_count = sectors, .device_sectors = sectors});
  // Clears the plan's own priority entries so only the hints added below decide the order.
  order.PriorityChunks.clear();  // leave only the hints
  uint64_t lba = 0;
  ASSERT_TRUE(NextChunk(order, lba));  // walk: chunk 0
  MarkChunkExamined(order, 0);
  AddPriorityChunk(order, 100);                  // examined already: dropped
  AddPriorityChunk(order, 5 * kChunk + 7);
  AddPriorityChunk(order, 5 * kChunk);           // same chunk twice: read once
  AddPriorityChunk(order, 9 * kChunk + 1);       // newest first
  AddPriorityChunk(order, sectors + kChunk);     // beyond the range: ignored
  EXPECT_TRUE(NextChunk(order, lba));
  EXPECT_EQ(lba, 9 * kChunk);
  EXPECT_TRUE(NextChunk(order, lba));
  EXPECT_EQ(lba, 5 * kChunk);
  EXPECT_TRUE(NextChunk(order, lba));
  EXPECT_EQ(lba, kChunk);  // back to the walk
}

TEST(ChunkOrderTest, HintsAreIgnoredWhenTheScanIsNotBig) {
  ChunkOrder order;
  Plan(order, {.mode = 1, .start_lba = 0, .sector_count = 8 * kChunk, .device_sectors = 8 * kChunk});
  AddPriorityChunk(order, 6 * kChunk);
  // Starting lba at 1 shows NextChunk overwrites it; the hint is ignored and the walk gives chunk
  // 0.
  uint64_t lba = 1;
  ASSERT_TRUE(NextChunk(order, lba));
  EXPECT_EQ(lba, 0u);
}

TEST(ChunkOrderTest, GptEntriesHintTheirPartitionStarts) {
  const uint64_t sectors = kBigScanFixedSectors + kChunk;
  ChunkOrder order;
  Plan(order, {.mode = 6, .start_lba = 0, .sector_count = sectors, .device_sectors = sectors});
  order.PriorityChunks.clear();
  // GPT entries are 128 bytes long, with the starting LBA at offset 32. Only entries 0 and 3 are
  // filled. The later entry's chunk comes out first, then chunk 0, then the walk continues at
  // chunk 1.
  std::vector<uint8_t> entries(2048, 0);
  const uint64_t starts[] = {2048, 40 * kChunk + 2048};
  test::Put64(entries, 0 * 128 + 32, starts[0]);
  test::Put64(entries, 3 * 128 + 32, starts[1]);
  HintsFromGptEntries(order, ByteView(entries.data(), entries.size()));
  uint64_t lba = 0;
  ASSERT_TRUE(NextChunk(order, lba));
  EXPECT_EQ(lba, 40 * kChunk);
  ASSERT_TRUE(NextChunk(order, lba));
  EXPECT_EQ(lba, 0u);
  ASSERT_TRUE(NextChunk(order, lba));
  EXPECT_EQ(lba, kChunk);
}

TEST(ChunkOrderTest, BootSectorAndFileRecordHints) {
  const uint64_t sectors = kBigScanFixedSectors + kChunk;
  ChunkOrder order;
  Plan(order, {.mode = 1, .start_lba = 0, .sector_count = sectors, .device_sectors = sectors});
  order.PriorityChunks.clear();
  const uint64_t chunk_lba = 100 * kChunk;
  std::vector<uint8_t> chunk(kChunk * 512, 0);
  std::vector<ScanHit> hits;
  // An NTFS boot sector at chunk sector 10 with 30 chunks of volume behind it.
  const uint64_t boot = chunk_lba + 10, n = 30 * kChunk;
  test::Put64(chunk, 10 * 512 + 40, n);
  hits.push_back({223, 0, boot, 0});
  // Four FILE records two sectors apart, the first numbered 64 (3.1 layout).
  for (uint32_t r = 0; r < 4; ++r) {
    size_t at = (100 + 2 * r) * 512;
    // Byte 4 = 0x30 marks the layout where record 64 is expected two sectors per record from the
    // MFT start.
    chunk[at + 4] = 0x30;
    uint32_t number = 64 + r;
    test::Put32(chunk, at + 44, number);
    hits.push_back({224, 0, chunk_lba + 100 + 2 * r, 0});
  }
  HintsFromChunk(order, hits, ByteView(chunk.data(), chunk.size()), chunk_lba);
  // Record 64 at chunk sector 100, at 2 sectors per record, puts the MFT start at 100 - 128. It is
  // added last, so it is served first. The boot sector adds chunks around boot - n, boot + n and
  // just before boot, and these appear in reverse order of adding.
  std::vector<uint64_t> expected = {
      ChunkStartOf(chunk_lba + 100 - 128),  // MFT start (newest hint first)
      ChunkStartOf(boot - n - kChunk), ChunkStartOf(boot - n), ChunkStartOf(boot + n + kChunk),
      ChunkStartOf(boot + n), ChunkStartOf(boot - kChunk)};
  std::vector<uint64_t> got(order.PriorityChunks.begin(), order.PriorityChunks.end());
  EXPECT_EQ(got, expected);
}

TEST(ChunkOrderTest, FreeSpaceModesReadOnlyTheListedChunks) {
  for (int32_t mode : {2, 5}) {
    ChunkOrder order;
    Plan(order, {.mode = mode, .start_lba = kChunk, .sector_count = 6 * kChunk, .device_sectors = 10 * kChunk,
                  .priority_start = kChunk, .priority_size = 2 * kChunk});
    EXPECT_TRUE(order.PriorityChunks.empty());
    // The list is unsorted, holds one chunk twice (2 * kChunk + 5 and 2 * kChunk) and includes
    // chunks 9 and 0, which lie outside the range. Only chunks 2 and 4 are read, once each and in
    // order. The priority range from the plan is ignored in these modes.
    SetFreeSpaceChunks(order, {4 * kChunk, 2 * kChunk + 5, 2 * kChunk, 9 * kChunk, 0});
    EXPECT_EQ(Drain(order), (std::vector<uint64_t>{2 * kChunk, 4 * kChunk})) << mode;
  }
}

TEST(ChunkOrderTest, FreeSpaceModeWithoutFreeChunksReadsNothing) {
  ChunkOrder order;
  Plan(order, {.mode = 2, .start_lba = 0, .sector_count = 4 * kChunk, .device_sectors = 4 * kChunk});
  // An empty free list reads nothing rather than falling back to the whole range.
  SetFreeSpaceChunks(order, {});
  EXPECT_TRUE(Drain(order).empty());
}

TEST(ChunkOrderTest, ResumedScanReadsWhatWasNotExamined) {
  ChunkOrder order;
  Plan(order, {.mode = 1, .start_lba = 0, .sector_count = 4 * kChunk, .device_sectors = 4 * kChunk});
  uint64_t lba = 0;
  ASSERT_TRUE(NextChunk(order, lba));
  MarkChunkExamined(order, lba);
  ASSERT_TRUE(NextChunk(order, lba));  // read, never examined
  // Chunks read but not examined go back to kChunkNotScanned, so a resumed scan reads them again.
  ResetUnexaminedChunks(order);
  void* copy = nullptr;
  uint64_t size = 0;
  ASSERT_TRUE(CopyChunkMap(order, copy, size));
  ASSERT_EQ(size, 4u);
  EXPECT_EQ(static_cast<uint8_t*>(copy)[0], kChunkExamined);
  EXPECT_EQ(static_cast<uint8_t*>(copy)[1], kChunkNotScanned);

  ChunkOrder resumed;
  // The reloaded map keeps chunk 0 examined, so the resumed walk reads only chunks 1 to 3.
  ASSERT_TRUE(resumed.map.Load(static_cast<uint8_t*>(copy), size));
  SetUpChunkOrder(resumed, {.mode = 1, .start_lba = 0, .sector_count = 4 * kChunk, .device_sectors = 4 * kChunk});
  EXPECT_EQ(Drain(resumed), Chunks(kChunk, 3 * kChunk));
  ChunkOrder none;
  // On an order without a map, CopyChunkMap fails, frees the copy from the previous call and
  // zeroes both outputs.
  EXPECT_FALSE(CopyChunkMap(none, copy, size));  // also releases the previous copy
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(size, 0u);
}

}  // namespace
}  // namespace trovium
