/*
 * Exercises the hit store, which keeps a list of scan hits for each chunk. SetUp creates a store
 * of six chunks, and each test fills chunk lists through StoreChunkHits. The tests then check the
 * neighbour searches, filtered collection, in-place update from a finished carve, the
 * known-file-start set, and the release of kept payloads. Hits are written as {kind, sub, lba,
 * payload}, with each LBA placed inside the chunk it is stored under.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "scan/chunk_map.h"
#include "scan/hit_store.h"

namespace trovium {
namespace {

// Store passes n * kChunk as the first LBA of chunk n.
constexpr uint64_t kChunk = kChunkSectors;

class HitStoreTest : public ::testing::Test {
 protected:
  // Six chunks give indices 0 to 5, so an LBA of 6 * kChunk falls outside the table.
  void SetUp() override { ASSERT_TRUE(CreateHitStore(store_, 6 * kChunk)); }
  void TearDown() override { ReleaseHitStore(store_); }
  // An ASSERT here only leaves this helper, not the test that calls it.
  void Store(uint64_t chunk, std::vector<ScanHit> hits) {
    ASSERT_TRUE(StoreChunkHits(store_, hits.data(), hits.size(), chunk * kChunk));
  }
  HitStore store_;
};

TEST_F(HitStoreTest, NeighbourSearchPassesEmptyListsAndStopsAtUnexaminedChunks) {
  Store(0, {{46, 4, 10, 100}, {223, 0, 20, 0}});
  Store(1, {});
  Store(2, {});
  // chunk 3 not examined
  Store(4, {{61, 4, 4 * kChunk + 1, 7}});
  // The search starts at the given chunk itself. From 2 it passes the empty but examined chunks 2
  // and 1, then returns chunk 0's last hit, LBA 20.
  EXPECT_EQ(PreviousChunkLastHit(store_, 2)->lba, 20u);
  EXPECT_FALSE(PreviousChunkLastHit(store_, 5).has_value());  // chunk 5 not examined
  // Chunk 4's own hit is returned, which shows the start chunk is included.
  EXPECT_EQ(PreviousChunkLastHit(store_, 4)->lba, 4 * kChunk + 1);
  EXPECT_FALSE(PreviousChunkLastHit(store_, 3).has_value());  // an earlier chunk has hits, but 3 ends the search
  EXPECT_FALSE(NextChunkFirstHit(store_, 1).has_value());  // 1 and 2 empty, 3 unexamined
  // From chunk 0 the first hit is its own LBA 10, not a later chunk's.
  EXPECT_EQ(NextChunkFirstHit(store_, 0)->lba, 10u);
  EXPECT_FALSE(NextChunkFirstHit(store_, 5).has_value());
  // An index past the table gives no hit rather than failing.
  EXPECT_FALSE(NextChunkFirstHit(store_, 99).has_value());
  EXPECT_FALSE(PreviousChunkLastHit(store_, 99).has_value());
  EXPECT_FALSE(StoreChunkHits(store_, nullptr, 0, 6 * kChunk));  // beyond the table
}

TEST_F(HitStoreTest, CollectHitsFilters) {
  Store(0, {{46, 4, 10, 100}, {222, 0, 20, 0}});
  Store(2, {{231, 0, 2 * kChunk + 3, 0}, {61, 4, 2 * kChunk + 9, 0}});
  struct Case {
    bool structures, within;
    std::vector<uint64_t> lbas;
  };
  const Case cases[] = {
      {false, false, {10, 20, 2 * kChunk + 3, 2 * kChunk + 9}},
      {true, false, {20, 2 * kChunk + 3}},
      {false, true, {20, 2 * kChunk + 3}},  // volume [20, 2 * kChunk + 4)
  };
  for (const Case& c : cases) {
    HitList out;
    // The last two arguments give the volume start 20 and a count ending it at 2 * kChunk + 4.
    // With within set, LBA 10 lies before the volume and 2 * kChunk + 9 lies past its end.
    CollectHits(store_, out, c.structures, c.within, 20, 2 * kChunk + 4 - 20);
    std::vector<uint64_t> lbas;
    for (const ScanHit& h : out) lbas.push_back(h.lba);
    // Both flags are streamed so that a failure names its case.
    EXPECT_EQ(lbas, c.lbas) << c.structures << c.within;
  }
}

TEST_F(HitStoreTest, UpdateStoredHitTakesTheFinishedCarve) {
  // Two hits share kChunk + 5, so the update's choice between them is visible. The third hit has
  // kind 202 for the kind-match checks.
  Store(1, {{222, 0, kChunk + 5, 0}, {46, 3, kChunk + 5, 0}, {202, 3, kChunk + 8, 0}});
  CarveState jpeg{};
  jpeg.code = 47;  // refined by the size step
  jpeg.status = kCarveSized;
  jpeg.first_lba = kChunk + 5;
  jpeg.size = 5 << 20;
  // The update finds its hit by first_lba. It writes code into kind, status into sub and size into
  // payload.
  ASSERT_TRUE(UpdateStoredHit(store_, jpeg));
  // This reference is reused after the later update, so it must see changes made in place.
  const HitList& list = *ChunkHitList(store_, 1);
  // The first hit at that LBA is taken, whatever it is (only video kinds must match).
  EXPECT_EQ(list[0].kind, 47);
  EXPECT_EQ(list[0].sub, kCarveSized);
  EXPECT_EQ(list[0].payload, 5u << 20);
  // Only one hit is updated: the second hit at the same LBA stays pending.
  EXPECT_EQ(list[1].sub, kCarvePending);

  CarveState video{};
  video.code = 203;
  video.status = kCarveInvalid;
  video.first_lba = kChunk + 8;
  EXPECT_FALSE(UpdateStoredHit(store_, video));  // stored as 202: another fragment kind
  video.code = 202;
  EXPECT_TRUE(UpdateStoredHit(store_, video));
  EXPECT_EQ(list[2].sub, kCarveInvalid);
  video.first_lba = 3 * kChunk;  // chunk without a list
  EXPECT_FALSE(UpdateStoredHit(store_, video));
}

TEST_F(HitStoreTest, KnownFileStarts) {
  ASSERT_TRUE(CreateKnownFileStarts(store_, 4));
  // Both ends are refused, and neither reads back as known later.
  EXPECT_FALSE(AddKnownFileStart(store_, 0));
  EXPECT_FALSE(AddKnownFileStart(store_, 4 * kChunk));
  // Thirty starts are added three sectors apart, from kChunk + 3 to kChunk + 90.
  for (uint64_t i = 1; i <= 30; ++i) ASSERT_TRUE(AddKnownFileStart(store_, kChunk + 3 * i));
  for (uint64_t i = 1; i <= 30; ++i) EXPECT_TRUE(IsKnownFileStart(store_, kChunk + 3 * i)) << i;
  EXPECT_FALSE(IsKnownFileStart(store_, kChunk + 1));
  EXPECT_FALSE(IsKnownFileStart(store_, 0));
  EXPECT_FALSE(IsKnownFileStart(store_, 4 * kChunk));
  // This offset matches an added start in chunk 1 but is not one itself, so lookups go by the full
  // LBA.
  EXPECT_FALSE(IsKnownFileStart(store_, 2 * kChunk + 3));
}

TEST_F(HitStoreTest, ReleaseGivesBackEveryPayloadByKind) {
  uint8_t sector[512];
  for (int i = 0; i < 512; ++i) sector[i] = static_cast<uint8_t>(i);
  // The returned handle is what a hit's payload field carries to name the copy.
  const uint64_t boot = AddSectorCopy(store_, sector);
  FileRecordSummary record;
  record.record = 42;
  record.name = "$MFT";
  const uint64_t summary = AddRecordSummary(store_, record);
  Store(0, {{223, 0, 1, boot},
            {224, 0, 2, summary},
            {201, 4, 3, 0x99},
            {204, 3, 4, 0x98},
            {222, 0, 5, 0},        // no copy kept
            {228, 0, 6, boot + 1},  // beyond the table
            {225, 0, 7, 1},         // plain numbers name nothing
            {46, 4, 8, 1}});
  const HitList& list = *ChunkHitList(store_, 0);
  // Only the hit whose payload is the copy handle resolves to the stored 512 bytes.
  ASSERT_NE(HitSectorCopy(store_, list[0]), nullptr);
  EXPECT_EQ(std::memcmp(HitSectorCopy(store_, list[0]), sector, 512), 0);
  ASSERT_NE(HitRecordSummary(store_, list[1]), nullptr);
  EXPECT_EQ(HitRecordSummary(store_, list[1])->record, 42u);
  EXPECT_EQ(HitRecordSummary(store_, list[1])->name, "$MFT");
  EXPECT_EQ(HitSectorCopy(store_, list[1]), nullptr);  // a summary is no sector copy
  // None of these six hits resolves to a copy or a summary, whatever their payload number.
  for (size_t i : {2, 3, 4, 5, 6, 7}) {
    EXPECT_EQ(HitSectorCopy(store_, list[i]), nullptr) << i;
    EXPECT_EQ(HitRecordSummary(store_, list[i]), nullptr) << i;
  }
  // A lower MemTotal after release shows that memory was given back.
  uint64_t before = MemTotal();
  ReleaseHitStore(store_);
  EXPECT_LT(MemTotal(), before);
  EXPECT_TRUE(store_.sector_copies.empty());
  EXPECT_TRUE(store_.record_summaries.empty());
  // A hit rebuilt with the old handle resolves to nothing once the copy table is empty.
  const ScanHit kept_boot{223, 0, 1, boot};
  EXPECT_EQ(HitSectorCopy(store_, kept_boot), nullptr);
}

}  // namespace
}  // namespace trovium
