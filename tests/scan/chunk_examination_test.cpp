/*
 * Tests ProcessChunk, which examines one chunk of sectors. It stores detected structures and file
 * starts as hits in the HitStore under their chunk, counts them in ScanStats and marks the chunk
 * examined in the ChunkOrder map. Carves that need later sectors stay pending and are finished by
 * later chunks. The fixture gives each test an 8-chunk map and store and a zeroed buffer, and the
 * helpers write only the bytes needed to trigger the detector. Callbacks in exam_.steps,
 * exam_.pending and exam_.read_sectors let a test watch or steer each call ProcessChunk makes
 * outward.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/sector_builder.h"
#include "content/file_type_table.h"
#include "scan/chunk_examination.h"
#include "scan/structure_detector.h"

namespace trovium {
namespace {

constexpr uint64_t kChunk = kChunkSectors;

using test::Put16;
using test::Put32;
using test::Put64;
using test::Sign;

// Fills the standard NTFS boot-sector fields: jump and OEM name, 512 bytes per sector at 11, 8
// sectors per cluster at 13, media byte at 21, total sectors at 40, MFT and mirror cluster numbers
// at 48 and 56, and 0xF6 at 64, meaning 2^10 = 1024-byte file records.
void NtfsBoot(uint8_t* s) {
  const uint8_t head[] = {0xEB, 0x52, 0x90, 'N', 'T', 'F', 'S', ' ', ' ', ' ', ' '};
  std::memcpy(s, head, sizeof head);
  Put16(s, 11, 512);
  s[13] = 8;
  s[21] = 0xF8;
  Put16(s, 24, 63);
  Put64(s, 40, 1 << 20);
  Put64(s, 48, 4);
  Put64(s, 56, 8);
  s[64] = 0xF6;
  Sign(s);
}

// A 1024-byte NTFS file record (allocated size 0x400 at 28), so it spans two sectors; the record
// number sits at 44 and the first attribute, at offset 0x38 from field 20, has type 0x10.
void FileRecord(uint8_t* s, uint32_t number) {
  std::memcpy(s, "FILE", 4);
  Put16(s, 4, 0x30);
  Put16(s, 20, 0x38);
  Put32(s, 24, 0x1A0);
  Put32(s, 28, 0x400);
  Put32(s, 44, number);
  Put32(s, 56, 0x10);
}

// Writes "." and ".." entries 32 bytes apart, each storing its starting cluster as a high word at
// 20 and a low word at 26 of the entry.
void FatDir(uint8_t* s, uint32_t dot, uint32_t dotdot) {
  std::memset(s, ' ', 11);
  s[0] = '.';
  std::memset(s + 32, ' ', 11);
  s[32] = s[33] = '.';
  Put16(s, 20, dot >> 16);
  Put16(s, 26, dot & 0xFFFF);
  Put16(s, 52, dotdot >> 16);
  Put16(s, 58, dotdot & 0xFFFF);
}

// A partition-table sector whose first bytes also start a PDF.
void PdfOverPartitionTable(uint8_t* s) {
  // The PDF header covers the first 8 bytes, while the partition entry at 446 carries type 0x07,
  // start LBA 2048 and a size of 0x100000 sectors.
  std::memcpy(s, "%PDF-1.4", 8);
  s[446 + 4] = 0x07;
  Put32(s, 446 + 8, 2048);
  Put32(s, 446 + 12, 0x100000);
  Sign(s);
}

// JPEGs wait for the chunk after their own and are then sized; anything else
// is sized at once.
uint32_t TestSize(const uint8_t*, uint64_t length, CarveState& state, uint64_t buffer_lba) {
  // Stands in for the real size step. A JPEG at first_lba 9 gives need = kChunkSectors; while the
  // window handed in ends at or before that sector, the carve stays pending and asks for it. Only
  // a later window sizes it, to 777.
  if (state.code != kFileTypeJpg) {
    state.size = 1234;
    return kCarveSized;
  }
  const uint64_t need = (state.first_lba / kChunkSectors + 1) * kChunkSectors;
  if (buffer_lba + length / 512 <= need) {
    state.need_first_lba = state.need_last_lba = need;
    return kCarvePending;
  }
  state.size = 777;
  return kCarveSized;
}

// The buffer is one sector longer than a chunk, and Run always passes all of it.
class ChunkExaminationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only chunk indices 0 to 7 exist; any higher index reads as kChunkOutsideMap.
    ASSERT_TRUE(order_.map.Create(8 * kChunk));
    SetUpChunkOrder(order_, {.mode = 1, .start_lba = 0, .sector_count = 8 * kChunk, .device_sectors = 8 * kChunk});
    ASSERT_TRUE(CreateHitStore(store_, 8 * kChunk));
    exam_.order = &order_;
    exam_.store = &store_;
    exam_.stats = &stats_;
    chunk_.assign(kChunkBytes + 512, 0);
  }
  void TearDown() override {
    ReleaseHitStore(store_);
  }
  uint8_t* Sector(size_t i) { return chunk_.data() + i * 512; }
  // chunk_lba alone chooses which hit list and map entry a run touches, so reusing the buffer at
  // another LBA examines a different chunk.
  bool Run(uint64_t chunk_lba) { return ProcessChunk(exam_, ByteView(chunk_.data(), chunk_.size()), chunk_lba); }
  // ChunkHitList gives nullptr for a chunk without hits, so call this only where hits are
  // expected.
  const HitList& Hits(uint64_t chunk) { return *ChunkHitList(store_, chunk); }

  ChunkOrder order_;
  HitStore store_;
  ScanStats stats_{};
  ChunkExamination exam_;
  std::vector<uint8_t> chunk_;
};

TEST_F(ChunkExaminationTest, StructuresAreRecordedWithTheirPayloadsAndCounted) {
  NtfsBoot(Sector(0));
  FatDir(Sector(7), 0x00120034, 0x00560078);
  uint8_t kind = 0;
  // Checking the detector first means the counts below test ProcessChunk, not detection.
  ASSERT_TRUE(DetectStructure(ByteView(Sector(0), 512), 2 * kChunk, kind));
  ASSERT_EQ(kind, StructKind::kNtfsBoot);
  ASSERT_TRUE(Run(2 * kChunk));
  const HitList& hits = Hits(2);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].kind, StructKind::kNtfsBoot);
  EXPECT_EQ(hits[0].lba, 2 * kChunk);
  const uint8_t* copy = HitSectorCopy(store_, hits[0]);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(copy, Sector(0), 512), 0);
  EXPECT_EQ(hits[1].kind, StructKind::kFatDirEntry);
  // The "." cluster fills the low 32 bits of the payload and the ".." cluster the high 32 bits.
  EXPECT_EQ(hits[1].payload, 0x00120034ull | (0x00560078ull << 32));
  EXPECT_EQ(stats_.ntfsBootHits, 1u);
  EXPECT_EQ(stats_.fatDirHits, 1u);
  // doneSectors is capped at totalSectors, which is still 0 here.
  EXPECT_EQ(stats_.doneSectors, 0u);  // never past the scan's total, none here
  EXPECT_EQ(order_.map.Get(2), kChunkExamined);
  EXPECT_EQ(ChunkHitList(store_, 1), nullptr);
  // The next chunks count whole, up to the scan's total.
  stats_.totalSectors = 4 * kChunk;
  ASSERT_TRUE(Run(3 * kChunk));
  EXPECT_EQ(stats_.doneSectors, kChunk);
  // doneSectors is already kChunk, so this whole chunk adds only 10: min(2 * kChunk, kChunk + 10).
  stats_.totalSectors = kChunk + 10;
  ASSERT_TRUE(Run(0));
  EXPECT_EQ(stats_.doneSectors, kChunk + 10);
}

TEST_F(ChunkExaminationTest, AFileStartHidesTheStructureInTheSameSectorAndPendingCarvesFinishLater) {
  exam_.pending.size_step = TestSize;
  PdfOverPartitionTable(Sector(3));
  uint8_t kind = 0;
  // Sector 3 is a structure too, yet only the PDF hit is stored and ebrHits stays 0: a file start
  // hides a structure in its sector.
  ASSERT_TRUE(DetectStructure(ByteView(Sector(3), 512), 3, kind));
  const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0};
  std::memcpy(Sector(9), jpeg, 4);
  ASSERT_TRUE(Run(0));
  const HitList& hits = Hits(0);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].kind, kFileTypePdf);
  EXPECT_EQ(hits[0].sub, kCarveSized);
  EXPECT_EQ(hits[0].payload, 1234u);
  EXPECT_EQ(hits[1].kind, kFileTypeJpg);
  EXPECT_EQ(hits[1].sub, kCarvePending);
  // The JPEG hit is stored at once as pending and is also kept on the pending list for later
  // chunks.
  EXPECT_EQ(exam_.pending.list.size(), 1u);
  EXPECT_EQ(stats_.filesFound, 2u);
  EXPECT_EQ(stats_.ebrHits, 0u);

  // The next chunk completes the JPEG: its stored hit in chunk 0 is updated.
  chunk_.assign(chunk_.size(), 0);
  // The window now reaches past need, so TestSize returns sized and the hit already stored in
  // chunk 0 is rewritten in place.
  ASSERT_TRUE(Run(kChunk));
  EXPECT_TRUE(exam_.pending.list.empty());
  EXPECT_EQ(Hits(0)[1].sub, kCarveSized);
  EXPECT_EQ(Hits(0)[1].payload, 777u);
}

TEST_F(ChunkExaminationTest, FileRecordsOfAKnownMftAskTheReaderOnce) {
  FileRecord(Sector(100), 40);
  FileRecord(Sector(102), 41);
  FileRecord(Sector(300), 7);  // outside the extent: asked again, unknown
  int asked = 0;
  // The reader reports sectors 20 to 219 as MFT for the record at 100. The record at 102 lies
  // inside that extent and is dropped without asking again, while 300 lies outside and is asked.
  // That makes two questions, and only the record at 300 is stored and counted.
  exam_.steps.in_known_mft = [&](uint64_t lba, uint64_t& start, uint64_t& sectors) {
    ++asked;
    if (lba != 100) return false;
    start = 20;
    sectors = 200;
    return true;
  };
  ASSERT_TRUE(Run(0));
  EXPECT_EQ(asked, 2);
  ASSERT_EQ(Hits(0).size(), 1u);
  EXPECT_EQ(Hits(0)[0].lba, 300u);
  EXPECT_EQ(stats_.fileRecordHits, 1u);
}

TEST_F(ChunkExaminationTest, AFileRecordWithoutSummaryIsNeitherRecordedNorCounted) {
  FileRecord(Sector(10), 1);
  FileRecord(Sector(12), 2);
  // A record whose summary is nullopt is dropped entirely. The one kept gets its summary stored in
  // record_summaries, and the lba passed in is absolute: kChunk + 12.
  exam_.steps.file_record_summary = [](ByteView s, uint64_t lba) -> std::optional<FileRecordSummary> {
    if (s.le32_or0(44) != 2) return std::nullopt;
    FileRecordSummary summary;
    summary.record = 2;
    summary.name = "lba " + std::to_string(lba);
    return summary;
  };
  ASSERT_TRUE(Run(kChunk));
  ASSERT_EQ(Hits(1).size(), 1u);
  const FileRecordSummary* summary = HitRecordSummary(store_, Hits(1)[0]);
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->record, 2u);
  EXPECT_EQ(summary->name, "lba " + std::to_string(kChunk + 12));
  EXPECT_EQ(store_.record_summaries.size(), 1u);
  EXPECT_EQ(stats_.fileRecordHits, 1u);
}

TEST_F(ChunkExaminationTest, ShownWhileScanningOnlyWhenSwitchedOn) {
  NtfsBoot(Sector(0));
  // Each pass uses its own chunk (5, then 4), so both examine a chunk not yet marked examined.
  for (bool show : {false, true}) {
    int boots = 0, published = 0;
    exam_.show_while_scanning = show;
    exam_.steps.volume_from_boot_sector = [&](const ScanHit&) { ++boots; };
    exam_.steps.publish_carved_files = [&](std::span<const ScanHit>, uint64_t) { ++published; };
    ASSERT_TRUE(Run(show ? 4 * kChunk : 5 * kChunk));
    EXPECT_EQ(boots, show ? 1 : 0);
    EXPECT_EQ(published, show ? 1 : 0);
  }
}

TEST_F(ChunkExaminationTest, AChunkBeyondTheStoreKeepsNoHitsAndLeaksNothing) {
  NtfsBoot(Sector(0));
  // Chunk 9 lies past the 8-chunk store, so the boot sector is still counted but no hit is kept
  // and no sector copy is retained.
  EXPECT_TRUE(Run(9 * kChunk));
  EXPECT_EQ(stats_.ntfsBootHits, 1u);
  EXPECT_TRUE(store_.sector_copies.empty());  // nothing names the boot sector's copy
  EXPECT_EQ(order_.map.Get(9), kChunkOutsideMap);
}

}  // namespace
}  // namespace trovium

namespace trovium {
namespace {

// A file record is summarised from both its sectors, read from the device
// when it crosses the chunk's end; an index block from what the chunk holds.
TEST_F(ChunkExaminationTest, FileRecordsAndIndexBlocksAreSummarisedFromTheirFollowingSectors) {
  // Record 70 lies wholly in the chunk, so its summary gets 1024 bytes, the second sector taken
  // from the chunk (0xA1).
  FileRecord(Sector(10), 70);
  Sector(11)[0] = 0xA1;                 // the record's second sector, in the chunk
  // Its second sector lies past the chunk, so it is read from the device at 4 * kChunk + kChunk -
  // 1 = 5 * kChunk - 1.
  FileRecord(Sector(kChunk - 1), 71);   // crosses into the next chunk
  // The index block gets only the 3 sectors left in the chunk, and no device read is made for it.
  std::memcpy(Sector(kChunk - 3), "INDX", 4);
  std::vector<std::pair<size_t, uint8_t>> records;  // bytes given, first byte of the second sector
  std::vector<size_t> blocks;
  exam_.steps.file_record_summary = [&](ByteView bytes, uint64_t) -> std::optional<FileRecordSummary> {
    records.emplace_back(bytes.size(), bytes.u8_or0(512));
    return FileRecordSummary{};
  };
  exam_.steps.index_block_summary = [&](ByteView bytes, uint64_t, uint32_t& owner) {
    blocks.push_back(bytes.size());
    owner = 9;
    return true;
  };
  std::vector<uint64_t> device_reads;
  // The fake device returns the record's first sector and then a second sector starting with 0xB2,
  // so the test can tell where that sector came from.
  exam_.read_sectors = [&](uint64_t lba, uint32_t count, uint8_t* dest) {
    device_reads.push_back(lba);
    std::memset(dest, 0, count * 512u);
    std::memcpy(dest, Sector(kChunk - 1), 512);
    dest[512] = 0xB2;
    return true;
  };
  ASSERT_TRUE(Run(4 * kChunk));
  EXPECT_EQ(records, (std::vector<std::pair<size_t, uint8_t>>{{1024, 0xA1}, {1024, 0xB2}}));
  EXPECT_EQ(device_reads, std::vector<uint64_t>{5 * kChunk - 1});
  EXPECT_EQ(blocks, std::vector<size_t>{3 * 512});

  // Without a device to read, the crossing record gets what the chunk holds.
  records.clear();
  // Without read_sectors, the crossing record gets only its 512 bytes inside the chunk.
  exam_.read_sectors = nullptr;
  ASSERT_TRUE(Run(5 * kChunk));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].first, 512u);
}

}  // namespace
}  // namespace trovium
