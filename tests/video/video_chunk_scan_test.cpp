// The byte walk of the MOV/MP4 fragment scan on hand-laid chunks and on a
// movie ffmpeg wrote: which box headers become hits, where the sample markers
// are, the chains found by length fields, and the bounds on what is kept.

#include "video/video_chunk_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "video/sample_chains.h"
#include "video/video_hits.h"

namespace trovium {
namespace {

using Bytes = std::vector<uint8_t>;
// Chunk length in sectors. The chunk with index n starts at LBA n * kChunk, so Run(kChunk) fills
// the hit list that Hits(1) reads.
constexpr uint64_t kChunk = kChunkSectors;

// Writes v most significant byte first, the order of MOV/MP4 box sizes and sample length prefixes:
// 0x1000 becomes 00 00 10 00.
void Put32(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v >> 24);
  at[1] = static_cast<uint8_t>(v >> 16);
  at[2] = static_cast<uint8_t>(v >> 8);
  at[3] = static_cast<uint8_t>(v);
}
// Lays an 8-byte box header: the 32-bit size, then the four type characters. at must have 8
// writable bytes.
void Header(uint8_t* at, uint32_t size, const char* type) {
  Put32(at, size);
  std::memcpy(at + 4, type, 4);
}

class VideoChunkScanTest : public ::testing::Test {
 protected:
  void SetUp() override { Prepare(8 * kChunk); }
  void TearDown() override { ReleaseHitStore(store_); }
  // Frees the previous store and clears the shared video hit tables first, so a test can call this
  // again midway and see only the hits made afterwards. The scan keeps pointers to order_, store_
  // and stats_, so these must outlive scan_.
  void Prepare(uint64_t device_sectors) {
    ReleaseHitStore(store_);
    ResetVideoHits(CurrentVideoHits());
    ASSERT_TRUE(order_.map.Create(device_sectors));
    SetUpChunkOrder(order_, {.mode = 1, .start_lba = 0, .sector_count = device_sectors, .device_sectors = device_sectors});
    ASSERT_TRUE(CreateHitStore(store_, device_sectors));
    scan_ = std::make_unique<VideoChunkScan>();
    scan_->order = &order_;
    scan_->store = &store_;
    stats_ = {};
    stats_.totalSectors = device_sectors;
    scan_->stats = &stats_;
    scan_->tables = &CurrentVideoHits();
    // All four finders start switched on. The second marker test shows that the third flag alone
    // keeps the 00 00 00 02 hits and drops the other marker and chain hits.
    scan_->finders = {true, true, true, true};
    chunk_.assign(kChunkBytes, 0xAA);  // no marker, no box anywhere
  }
  // Scans all of chunk_ as the chunk whose first sector is chunk_lba.
  bool Run(uint64_t chunk_lba) { return ScanVideoChunk(*scan_, ByteView(chunk_.data(), chunk_.size()), chunk_lba); }
  // Takes a chunk index, not an LBA, and copies that chunk's hits. A chunk with no list gives an
  // empty vector.
  std::vector<ScanHit> Hits(uint64_t chunk) {
    const HitList* list = ChunkHitList(store_, chunk);
    return list ? std::vector<ScanHit>(list->begin(), list->end()) : std::vector<ScanHit>();
  }
  std::vector<ScanHit> HitsOf(uint64_t chunk, uint8_t kind) {
    std::vector<ScanHit> out;
    for (const ScanHit& h : Hits(chunk))
      if (h.kind == kind) out.push_back(h);
    return out;
  }
  // Returns only the hit's first sample table. A hit without tables gives an empty vector.
  std::vector<uint32_t> Positions(const ScanHit& h) {
    const SampleTableList* list = HitSampleTables(CurrentVideoHits(), h);
    return list && !list->tables.empty() ? list->tables[0] : std::vector<uint32_t>();
  }

  ChunkOrder order_;
  HitStore store_;
  ScanStats stats_{};
  std::unique_ptr<VideoChunkScan> scan_;
  Bytes chunk_;
};

TEST_F(VideoChunkScanTest, BoxHeadersBecomeHitsInPositionOrder) {
  // With every finder off, box headers are the only source of hits.
  scan_->finders = {};
  Header(&chunk_[512 * 3], 32, "ftyp");       // kept: sector start, small
  Header(&chunk_[512 * 5], 511, "ftyp");      // too large for a file header
  Header(&chunk_[512 * 6 + 8], 32, "ftyp");   // not at a sector start
  Header(&chunk_[512 * 7 + 100], 40 << 20, "moov");  // 40 MiB: not examined
  // A size field of 1 means a 64-bit size follows the type: high word 1, low word 0x20, giving the
  // 0x100000020 checked below. This mdat sits 13 bytes into its sector and is still kept.
  Header(&chunk_[512 * 9 + 13], 1, "mdat");   // 64-bit size follows
  Put32(&chunk_[512 * 9 + 13 + 8], 1);
  Put32(&chunk_[512 * 9 + 13 + 12], 0x20);
  Header(&chunk_[512 * 2 + 300], 0x1000, "mdat");
  // Hits come back sorted by position, although the mdat at sector 2 was written last. The ftyp at
  // sectors 5 and 6 and the 40 MiB moov give no hit, which leaves three.
  ASSERT_TRUE(Run(kChunk));
  const std::vector<ScanHit> hits = Hits(1);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].kind, kHitMdat);
  // A hit's lba is the sector holding the header, while its mdat record keeps the exact byte,
  // (kChunk + 2) * 512 + 300.
  EXPECT_EQ(hits[0].lba, kChunk + 2);
  EXPECT_EQ(hits[1].kind, kHitFtyp);
  EXPECT_EQ(hits[1].lba, kChunk + 3);
  EXPECT_EQ(hits[1].payload, 32u);
  EXPECT_EQ(hits[2].kind, kHitMdat);
  const MdatRecord* first = HitMdatRecord(CurrentVideoHits(), hits[0]);
  const MdatRecord* large = HitMdatRecord(CurrentVideoHits(), hits[2]);
  ASSERT_TRUE(first && large);
  EXPECT_EQ(first->position, (kChunk + 2) * 512 + 300);
  EXPECT_EQ(first->box_size, 0x1000u);
  EXPECT_EQ(large->position, (kChunk + 9) * 512 + 13);
  EXPECT_EQ(large->box_size, 0x100000020u);
  // One scanned chunk adds its kChunk sectors to the progress count.
  EXPECT_EQ(stats_.doneSectors, kChunk);
}

TEST_F(VideoChunkScanTest, MarkersAreFoundWhereTheyStandAndOnlyWhenSwitchedOn) {
  Put32(&chunk_[64], 2);       // 205
  Put32(&chunk_[70], 2);       // 205 too: samples start at any byte
  Put32(&chunk_[134], 32);     // 204 only at a multiple of 4
  Put32(&chunk_[128], 36);     // 204
  Put32(&chunk_[132], 33);     // neither
  chunk_[1001] = 0, chunk_[1002] = 0, chunk_[1003] = 1;  // 206 at any position
  // The last three bytes hold 00 00 01, so the scan reads up to the chunk's final byte and reports
  // position kChunkBytes - 3.
  chunk_.back() = 1, chunk_[kChunkBytes - 2] = 0, chunk_[kChunkBytes - 3] = 0;  // at the chunk's very end
  ASSERT_TRUE(Run(0));
  ASSERT_EQ(HitsOf(0, kHitMarker02).size(), 1u);
  EXPECT_EQ(Positions(HitsOf(0, kHitMarker02)[0]), (std::vector<uint32_t>{64, 70}));
  // The 00 00 00 24 at 128 is the only position expected for kHitMarker20.
  EXPECT_EQ(Positions(HitsOf(0, kHitMarker20)[0]), (std::vector<uint32_t>{128}));
  EXPECT_EQ(Positions(HitsOf(0, kHitMarker01)[0]), (std::vector<uint32_t>{1001, uint32_t(kChunkBytes - 3)}));

  // Clears the hits and refills chunk_ with 0xAA, so the markers are laid again before the
  // narrower run.
  Prepare(8 * kChunk);
  scan_->finders = {false, false, true, false};
  Put32(&chunk_[64], 2);
  Put32(&chunk_[128], 36);
  chunk_[1001] = 0, chunk_[1002] = 0, chunk_[1003] = 1;
  ASSERT_TRUE(Run(0));
  EXPECT_EQ(HitsOf(0, kHitMarker02).size(), 1u);
  EXPECT_TRUE(HitsOf(0, kHitMarker20).empty());
  EXPECT_TRUE(HitsOf(0, kHitMarker01).empty());
  EXPECT_TRUE(HitsOf(0, kHitSampleChains).empty());
}

TEST_F(VideoChunkScanTest, MarkersPerChunkAreBoundedAndTheRestCounted) {
  // A chunk of nothing but 00 00 00 02: two million candidates.
  for (size_t p = 0; p < chunk_.size(); p += 4) Put32(&chunk_[p], 2);
  ASSERT_TRUE(Run(0));
  // Only kMarkerPositionsPerChunk positions are kept. Every other aligned candidate, kChunkBytes /
  // 4 minus that bound, is added to dropped_positions.
  EXPECT_EQ(Positions(HitsOf(0, kHitMarker02)[0]).size(), kMarkerPositionsPerChunk);
  EXPECT_EQ(CurrentVideoHits().dropped_positions, kChunkBytes / 4 - kMarkerPositionsPerChunk);
}

// Samples of length-prefixed units laid one after another from `at`.
std::vector<uint32_t> LaySamples(Bytes& b, size_t at, std::initializer_list<uint32_t> lengths, bool align8 = false) {
  std::vector<uint32_t> starts;
  // Each sample is a 4-byte length followed by that many 0x55 bytes, so the next sample starts 4 +
  // l further on: from 1000 with 9000, the next is at 10004. b must hold every sample, and nothing
  // here checks its size.
  for (uint32_t l : lengths) {
    starts.push_back(static_cast<uint32_t>(at));
    Put32(&b[at], l);
    std::memset(&b[at + 4], 0x55, l);
    at += 4 + l;
    // Rounds up to a multiple of 8: 2048 + 4 + 9001 = 11053 becomes 11056.
    if (align8) at = (at + 7) & ~size_t{7};
  }
  return starts;
}

TEST(SampleChains, FollowLengthFieldsAndNeedFiveSamples) {
  Bytes b(4 << 20, 0x55);
  // From 1000 the starts are 1000, 10004, 30008 and so on. Eight samples are laid and six are
  // expected.
  const auto starts = LaySamples(b, 1000, {9000, 20000, 12000, 30000, 9500, 10000, 15000, 40000});
  // The last two cannot be followed three links ahead.
  std::vector<uint32_t> chain = FollowSampleChain(ChunkPair{ByteView(b.data(), b.size()), {}}, 1000, false);
  EXPECT_EQ(chain, std::vector<uint32_t>(starts.begin(), starts.begin() + 6));

  Bytes aligned(4 << 20, 0x55);
  // Odd lengths make the padding matter. Of seven samples the last two drop off as above, leaving
  // five, found here by searching every position because no starts are given.
  const auto astarts = LaySamples(aligned, 2048, {9001, 20003, 12005, 30007, 9500, 10000, 15000}, true);
  uint64_t dropped = 0;
  SampleTableList found = FindSampleChains(ChunkPair{ByteView(aligned.data(), aligned.size()), {}}, nullptr, 10, dropped);
  ASSERT_EQ(found.tables.size(), 1u);
  EXPECT_EQ(found.tables[0], std::vector<uint32_t>(astarts.begin(), astarts.begin() + 5));

  Bytes shortchain(4 << 20, 0x55);
  LaySamples(shortchain, 0, {9000, 9000, 9000, 9000, 9000, 100});  // 3 followable: no chain
  EXPECT_TRUE(FindSampleChains(ChunkPair{ByteView(shortchain.data(), shortchain.size()), {}}, nullptr, 10, dropped).tables.empty());
  // Links of exactly 8192 or 2 MiB are not samples.
  Bytes bounds(16 << 20, 0x55);
  // Six good 9000-byte samples follow, yet a chain starting on the 8192 link is empty.
  LaySamples(bounds, 0, {8192, 9000, 9000, 9000, 9000, 9000, 9000});
  EXPECT_TRUE(FollowSampleChain(ChunkPair{ByteView(bounds.data(), bounds.size()), {}}, 0, false).empty());
}

TEST_F(VideoChunkScanTest, ChainsOfAChunkRunOnIntoTheChunkAfterIt) {
  // Samples from 40 KB before the chunk's end on, read across into the next
  // chunk's buffer, which lies elsewhere in memory.
  Bytes device(2 * kChunkBytes, 0xAA);
  const auto starts =
      LaySamples(device, kChunkBytes - 40000, {9000, 20000, 12000, 30000, 9500, 10000, 15000, 40000, 9999, 10001});
  std::memcpy(chunk_.data(), device.data(), kChunkBytes);
  // next is a separate vector, so a chain must be followed across two buffers that are not
  // contiguous.
  const Bytes next(device.begin() + kChunkBytes, device.end());
  ASSERT_TRUE(Run(0));
  ASSERT_EQ(HitsOf(0, kHitSampleChains).size(), 1u);
  EXPECT_EQ(HitsOf(0, kHitSampleChains)[0].sub, kCarveInvalid);  // waits for the next chunk
  // While walking the chunk, the scan noted candidate chain starts and marked that list complete.
  ASSERT_TRUE(scan_->chain_starts_complete);
  {
    // The starts noted on the way find what a search of every position finds.
    const ChunkPair pair{ByteView(chunk_.data(), chunk_.size()), ByteView(next.data(), next.size())};
    uint64_t dropped = 0;
    EXPECT_EQ(FindSampleChains(pair, &scan_->chain_starts, 10, dropped).tables,
              FindSampleChains(pair, nullptr, 10, dropped).tables);
  }
  // Given the next chunk, the waiting hit becomes kCarveSized with one table of eight starts.
  ASSERT_TRUE(FindChunkChains(*scan_, ByteView(chunk_.data(), chunk_.size()), 0, ByteView(next.data(), next.size()),
                              &scan_->chain_starts));
  const std::vector<ScanHit> chains = HitsOf(0, kHitSampleChains);
  ASSERT_EQ(chains[0].sub, kCarveSized);
  const SampleTableList* list = HitSampleTables(CurrentVideoHits(), chains[0]);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->tables.size(), 1u);
  EXPECT_EQ(list->tables[0], std::vector<uint32_t>(starts.begin(), starts.begin() + 8));
  // Without the next chunk (the device's end) the chain ends where the bytes
  // do: one sample followable, no chain.
  Prepare(kChunk);
  std::memcpy(chunk_.data(), device.data(), kChunkBytes);
  ASSERT_TRUE(Run(0));
  EXPECT_FALSE(FindChunkChains(*scan_, ByteView(chunk_.data(), chunk_.size()), 0, {}));
  EXPECT_EQ(HitsOf(0, kHitSampleChains)[0].sub, kCarveInvalid);
}

TEST_F(VideoChunkScanTest, ARealMovieHeaderIsParsedWhereItStands) {
  const Bytes movie = test::ReadFile(test::TestDataPath("video/mp4-tail.mp4"));
  ASSERT_GT(movie.size(), 1000u);
  // Sector 40 of the chunk. The ftyp hit at 2 * kChunk + 40 shows the movie's start is found at a
  // sector start.
  const size_t at = 512 * 40;
  ASSERT_LT(at + movie.size(), chunk_.size());
  std::memcpy(&chunk_[at], movie.data(), movie.size());
  ASSERT_TRUE(Run(2 * kChunk));
  const std::vector<ScanHit> moovs = HitsOf(2, kHitMoov);
  ASSERT_EQ(moovs.size(), 1u);
  EXPECT_EQ(moovs[0].sub, kCarveSized);
  const MoovRecord* record = HitMoovRecord(CurrentVideoHits(), moovs[0]);
  ASSERT_TRUE(record);
  // The expected sample offsets are whitespace-separated numbers in a text file beside the movie.
  std::ifstream truth(std::string(TROVIUM_SOURCE_TESTDATA_DIR) + "/video/mp4-tail.mp4.pos.txt");
  std::vector<uint64_t> expected;
  for (uint64_t v; truth >> v;) expected.push_back(v);
  EXPECT_EQ(record->sample_offsets, expected);
  const std::string bytes(movie.begin(), movie.end());
  // The movie header is taken as the last "moov" in the bytes. Its box begins 4 bytes earlier, at
  // the size field, and is offset by chunk 2's first byte plus at.
  EXPECT_EQ(record->position, 2 * kChunk * 512 + at + bytes.rfind("moov") - 4);
  EXPECT_EQ(HitsOf(2, kHitFtyp).size(), 1u);
  EXPECT_EQ(HitsOf(2, kHitFtyp)[0].lba, 2 * kChunk + 40);
  EXPECT_EQ(HitsOf(2, kHitMdat).size(), 1u);
}

TEST_F(VideoChunkScanTest, AMovieHeaderCrossingTheChunksEndIsReadFromTheNextChunk) {
  const Bytes movie = test::ReadFile(test::TestDataPath("video/mp4-faststart.mp4"));
  // faststart: ftyp, then moov; put the moov across the end of chunk 0.
  uint32_t ftyp = (uint32_t(movie[0]) << 24) | (movie[1] << 16) | (movie[2] << 8) | movie[3];
  const size_t at = kChunkBytes - ftyp - 200;
  Bytes device(2 * kChunkBytes, 0xAA);
  // Copies only what fits in the two-chunk device.
  std::memcpy(&device[at], movie.data(), std::min(movie.size(), device.size() - at));
  // Scanning chunk 0 alone sees the moov start but not its end, so the hit waits as kCarvePending.
  ASSERT_TRUE(ScanVideoChunk(*scan_, ByteView(device.data(), kChunkBytes), 0));
  EXPECT_EQ(HitsOf(0, kHitMoov).at(0).sub, kCarvePending);
  // Scanning the following chunk completes the hit, which stays filed under chunk 0.
  ASSERT_TRUE(ScanVideoChunk(*scan_, ByteView(device.data() + kChunkBytes, kChunkBytes), kChunk));
  const std::vector<ScanHit> moovs = HitsOf(0, kHitMoov);
  ASSERT_EQ(moovs.size(), 1u);
  EXPECT_EQ(moovs[0].sub, kCarveSized);
  const MoovRecord* record = HitMoovRecord(CurrentVideoHits(), moovs[0]);
  ASSERT_TRUE(record);
  // Chunk 0 starts at byte 0, so the record's position is the device offset at + ftyp.
  EXPECT_EQ(record->position, at + ftyp);
  std::ifstream truth(std::string(TROVIUM_SOURCE_TESTDATA_DIR) + "/video/mp4-faststart.mp4.pos.txt");
  std::vector<uint64_t> expected;
  for (uint64_t v; truth >> v;) expected.push_back(v);
  EXPECT_EQ(record->sample_offsets, expected);
}

}  // namespace
}  // namespace trovium
