// A real scan of a partitioned image, saved and reused: the reused scan has
// the same hits and finds the same volumes, and reads only the chunks the
// saved map leaves open.

#include <gtest/gtest.h>

#include "common/image_scan.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/ground_truth.h"
#include "common/test_support.h"
#include "core/notifier.h"
#include "core/user_prompt.h"
#include "io/sector_source.h"
#include "rebuild/owned_hit_store.h"
#include "rebuild/scan_data_hooks.h"
#include "rebuild/scan_link.h"
#include "rebuild/volumes_from_hits.h"
#include "scan/chunk_map.h"
#include "scan/scan_pipeline.h"

namespace trovium {
namespace {

// Chunk k starts at lba k * kChunk, which is the value before_chunk_read reports.
constexpr uint64_t kChunk = 16384;

// What a hit is, its payload entries included.
using HitFacts = std::tuple<uint8_t, uint64_t, uint8_t, uint64_t, std::vector<uint8_t>, std::string, std::vector<uint8_t>>;

// Flattens a store into comparable tuples. Where a hit has a kept sector or summary, its contents
// are recorded and its payload zeroed, because that index depends on the order the entries were
// stored and need not match between a fresh and a loaded scan.
std::vector<HitFacts> Facts(const HitStore& store) {
  HitList all{MemAllocator<ScanHit>(kTagCollectedHits)};
  CollectHits(store, all, false, false);
  std::vector<HitFacts> out;
  for (const ScanHit& h : all) {
    std::vector<uint8_t> sector;
    std::string name;
    std::vector<uint8_t> runs;
    uint64_t payload = h.payload;
    if (const uint8_t* s = HitSectorCopy(store, h)) {
      sector.assign(s, s + kSectorBytes);
      payload = 0;
    } else if (const FileRecordSummary* r = HitRecordSummary(store, h)) {
      // Name, record, parent and data size go into one string, so a single tuple comparison checks
      // all four.
      name = r->name + "/" + std::to_string(r->record) + "/" + std::to_string(r->parent) + "/" +
             std::to_string(r->data_size);
      runs = r->runs;
      payload = 0;
    }
    out.emplace_back(h.kind, h.lba, h.sub, payload, sector, name, runs);
  }
  return out;
}

using VolumeFacts = std::tuple<int32_t, uint64_t, uint64_t>;

// Runs the three volume finders over the collected hits with the image open for reading. The sort
// on (fs kind, start, length) makes the order in which the finders add volumes irrelevant.
std::vector<VolumeFacts> Volumes(const std::string& image, const HitStore& store) {
  HitList all{MemAllocator<ScanHit>(kTagCollectedHits)};
  CollectHits(store, all, false, false);
  std::span<const ScanHit> hits(all.data(), all.size());
  CSectorSource source;
  EXPECT_TRUE(OpenImage(image, source));
  std::vector<VolumeRecord> found;
  PartitionsFromTableSectors(found, hits, &store, source);
  VolumesFromBootSectors(found, hits, &store, source);
  NtfsVolumesFromRecordRuns(found, hits, &store, source);
  CloseSource(source);
  std::vector<VolumeFacts> out;
  for (const VolumeRecord& v : found) out.emplace_back(v.fs_kind, v.start_lba, v.sector_count);
  std::sort(out.begin(), out.end());
  return out;
}

// One deep scan of the image, with the scan-data hooks aimed at data_file under the device name
// "disk-mbr". chunks_read receives the start lba of every chunk the scan reads.
struct Scan {
  ChunkOrder order;
  test::OwnedHitStore hits;
  ScriptedPrompt prompt;
  RecordingNotifier window;
  ScanParameter scan;
  std::vector<uint64_t> chunks_read;

  Scan(const std::string& image, uint64_t sectors, const std::string& data_file, uint32_t elapsed) {
    SetUserPrompt(&prompt);
    prompt.SetAskAnswer(true);  // save, and reuse
    test::AimScanAtImage(scan, image, sectors, kModeAll, order, hits, &window);
    InstallRebuildHooks(scan.hooks);
    InstallScanDataHooks(scan, {data_file, "disk-mbr", {}});
    // The first scan reports kSaveOfferMinSeconds and is offered the save; the later scans report
    // 0 and are not.
    scan.hooks.elapsed_seconds = [elapsed] { return elapsed; };
    // A summary from the record's own bytes, so the saved summaries carry
    // names and runs of every length.
    scan.hooks.exam_steps.file_record_summary = [](ByteView sector, uint64_t lba) {
      FileRecordSummary s;
      s.record = sector.le32_or0(0x2C);
      s.parent = static_cast<uint32_t>(lba % 97);
      s.name = "记录-" + std::to_string(lba);
      s.runs.assign(sector.data() + 0x10, sector.data() + 0x10 + lba % 40);
      s.data_size = lba * 3;
      s.allocated_size = lba * 4;
      s.summary_flags = static_cast<uint8_t>(sector.u8_or0(0x16) & 3);
      return std::optional<FileRecordSummary>(s);
    };
    scan.hooks.before_chunk_read = [this](uint64_t lba) { chunks_read.push_back(lba); };
  }
  // Stops the scan before the members go, and clears the global prompt, which points at this
  // object's prompt.
  ~Scan() {
    ShutdownDeepScan(scan);
    SetUserPrompt(nullptr);
  }
  void Run() {
    ASSERT_TRUE(StartDeepScan(scan));
    WaitDeepScan(scan);
  }
  std::vector<std::string> Shown() const {
    std::vector<std::string> texts;
    for (const auto& s : prompt.ShownTexts()) texts.push_back(s.text);
    return texts;
  }
};

// The device size in sectors is the image's byte size divided by kSectorBytes.
uint64_t SectorsOf(const std::string& image) {
  CSectorSource source;
  EXPECT_TRUE(OpenImage(image, source));
  const uint64_t sectors = GetSourceSize(source) / kSectorBytes;
  CloseSource(source);
  return sectors;
}

TEST(ScanDataFixture, ASavedScanReusedGivesTheSameHitsAndVolumesWithoutReadingExaminedChunks) {
  const std::string image = test::TestDataPath("fixtures/disk-mbr.img");
  const uint64_t sectors = SectorsOf(image);
  const uint64_t chunks = ChunkCountFor(sectors);
  // At least eight chunks keep chunk 1 and chunk chunks - 3 apart from each other and away from
  // the ends.
  ASSERT_GE(chunks, 8u);
  test::TempDir dir;
  const std::string file = dir.File(kScanDataFileName);

  // The original scan, long enough to be offered for saving.
  std::vector<HitFacts> original;
  std::vector<VolumeFacts> original_volumes;
  {
    Scan first(image, sectors, file, kSaveOfferMinSeconds);
    first.Run();
    EXPECT_EQ(first.chunks_read.size(), chunks);
    // No file exists yet in the fresh folder, so the only question is the save offer.
    EXPECT_EQ(first.Shown(), (std::vector<std::string>{kSaveScanQuestion}));
    original = Facts(first.hits);
    original_volumes = Volumes(image, first.hits);
  }
  // Every partition mmls lists is among the volumes the original scan finds.
  const nlohmann::json truth = test::GroundTruth("disk-mbr.img");
  size_t partitions = 0;
  for (const auto& row : truth.at("mmls")) {
    // Rows whose slot has no ':' are not counted as partitions.
    if (row.at("slot").get<std::string>().find(':') == std::string::npos) continue;
    ++partitions;
    const uint64_t start = row.at("start_lba").get<uint64_t>();
    EXPECT_TRUE(std::any_of(original_volumes.begin(), original_volumes.end(),
                            [&](const VolumeFacts& v) { return std::get<1>(v) == start; }))
        << start;
  }
  ASSERT_GE(partitions, 2u);
  ASSERT_GT(original.size(), 50u);
  ASSERT_TRUE(std::any_of(original.begin(), original.end(),
                          [](const HitFacts& f) { return std::get<5>(f).rfind("记录-", 0) == 0; }));
  // The save took place: the file now matches this device name and size.
  ASSERT_TRUE(HasSavedScanFor(file, "disk-mbr", sectors));

  // Reused whole: nothing is read, the saved hits are the result.
  {
    Scan again(image, sectors, file, 0);
    again.Run();
    // The saved map marks every chunk examined, so the reused scan reads nothing and still ends
    // finished.
    EXPECT_TRUE(again.chunks_read.empty());
    EXPECT_EQ(again.Shown(), (std::vector<std::string>{kReuseScanQuestion}));
    EXPECT_EQ(Facts(again.hits), original);
    EXPECT_EQ(Volumes(image, again.hits), original_volumes);
    EXPECT_EQ(again.scan.ScanState.load(), kScanFinished);
  }

  // A map with two chunks still open (as a stopped scan leaves it): only
  // those two are read, and the result is the whole scan's.
  const std::vector<uint8_t> bytes = test::ReadFile(file);
  SavedScan partial;
  ASSERT_EQ(DecodeScanData(ByteView(bytes.data(), bytes.size()), chunks, sectors, partial), ScanDataRead::kOk);
  // Two chunks are reopened, their hits erased and the file written back, so the resumed scan must
  // rebuild exactly those hits by reading just those chunks.
  const std::set<uint64_t> open = {1, chunks - 3};
  for (uint64_t c : open) partial.map[c] = kChunkNotScanned;
  std::erase_if(partial.hits, [&](const ScanHit& h) { return open.count(h.lba / kChunk) != 0; });
  ASSERT_TRUE(WriteScanDataFile(file, partial));
  {
    Scan resumed(image, sectors, file, 0);
    resumed.Run();
    std::vector<uint64_t> read = resumed.chunks_read;
    // Sorted so the test does not rely on the order in which chunks are read.
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, (std::vector<uint64_t>{1 * kChunk, (chunks - 3) * kChunk}));
    EXPECT_EQ(Facts(resumed.hits), original);
    EXPECT_EQ(Volumes(image, resumed.hits), original_volumes);
  }

  // Declined: a fresh scan reads everything.
  {
    Scan fresh(image, sectors, file, 0);
    // Answering no to the reuse question makes the scan ignore the file and read every chunk.
    fresh.prompt.SetAskAnswer(false);
    fresh.Run();
    EXPECT_EQ(fresh.chunks_read.size(), chunks);
    EXPECT_EQ(Facts(fresh.hits), original);
  }
}

}  // namespace
}  // namespace trovium
