// Saving and offering scan data: which files are offered, the reuse question
// and the load failure message, the save's progress, and a save that runs
// out of room keeping the file it was to replace.

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "common/test_support.h"
#include "core/user_prompt.h"
#include "io/progress.h"
#include "io/struct_kind.h"
#include "rebuild/owned_hit_store.h"
#include "rebuild/scan_data_hooks.h"
#include "scan/chunk_map.h"
#include "scan/job_state.h"

namespace trovium {
namespace {

constexpr uint64_t kChunk = 16384;
// Four chunks, matching the four map bytes FourChunks writes.
constexpr uint64_t kSectors = 4 * kChunk;

// Lists a folder's entry names, skipping every name that starts with a dot, which drops "." and
// "..". A folder that cannot be opened gives an empty list.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

// A scan of four chunks, two of them examined, with a boot sector, a record
// summary and a file hit.
SavedScan FourChunks(const std::string& name, size_t extra_hits = 0) {
  // Chunks 0 and 2 are examined. The boot and record hits lie in chunk 2, and the file hits from
  // lba 100 up lie in chunk 0. At 18 bytes each in the file, 2000 extras come to 36000 bytes.
  SavedScan s;
  s.disk_name = name;
  s.map = {2, 0, 2, 0};
  s.ScanEnd = 3 * kChunk;
  SectorCopy boot{};
  boot[3] = 'N';
  boot[510] = 0x55;
  s.sectors.push_back(boot);
  FileRecordSummary r;
  r.record = 40;
  r.name = "a.txt";
  s.summaries.push_back(r);
  s.hits = {{StructKind::kNtfsBoot, 0, 2 * kChunk + 63, 1}, {StructKind::kNtfsFileRecord, 0, 2 * kChunk + 90, 1},
            {12, 4, 100, 4096}};
  for (size_t i = 0; i < extra_hits; ++i) s.hits.push_back({12, 4, 200 + i, 4096});
  return s;
}

// Installs prompt_ as the global prompt for each test and removes it afterwards, so no test leaves
// a pointer into a destroyed fixture.
class ScanDataHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserPrompt(&prompt_);
    path_ = dir_.File(kScanDataFileName);
  }
  void TearDown() override { SetUserPrompt(nullptr); }
  test::TempDir dir_;
  ScriptedPrompt prompt_;
  std::string path_;
};

// A file is offered only for the same name and the same chunk count. kSectors - 5 still needs four
// chunks, one chunk more or fewer does not match, and a changed magic byte makes the file foreign.
TEST_F(ScanDataHooks, OnlyAFileOfThisDeviceNameAndSizeIsOffered) {
  ASSERT_TRUE(WriteScanDataFile(path_, FourChunks("disk A")));
  EXPECT_TRUE(HasSavedScanFor(path_, "disk A", kSectors));
  EXPECT_TRUE(HasSavedScanFor(path_, "disk A", kSectors - 5));  // same chunk count
  EXPECT_FALSE(HasSavedScanFor(path_, "disk B", kSectors));
  EXPECT_FALSE(HasSavedScanFor(path_, "disk", kSectors));
  EXPECT_FALSE(HasSavedScanFor(path_, "disk A", kSectors + kChunk));  // a larger device, same name
  EXPECT_FALSE(HasSavedScanFor(path_, "disk A", 3 * kChunk));         // a smaller one
  EXPECT_FALSE(HasSavedScanFor(dir_.File("missing.dat"), "disk A", kSectors));
  std::vector<uint8_t> foreign = test::ReadFile(path_);
  foreign[3] = '5';
  ASSERT_TRUE(test::WriteFile(path_, foreign));
  EXPECT_FALSE(HasSavedScanFor(path_, "disk A", kSectors));
}

// The store is created fresh for each case, so a declined offer must leave it empty and an
// accepted one must fill it from the file.
TEST_F(ScanDataHooks, ReuseQuestionLoadsTheHitsAndTheMap) {
  ASSERT_TRUE(WriteScanDataFile(path_, FourChunks("disk A")));
  struct Case {
    bool answer;
    bool reused;
  } cases[] = {{true, true}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ScriptedPrompt prompt;
    SetUserPrompt(&prompt);
    prompt.SetAskAnswer(c.answer);
    ScanParameter scan;
    ChunkOrder order;
    test::OwnedHitStore hits;
    scan.source.device_sectors = kSectors;
    ASSERT_TRUE(CreateHitStore(hits, kSectors));
    InstallScanDataHooks(scan, {path_, "disk A", {}});
    // The result says whether the file was loaded; the question is shown once either way.
    EXPECT_EQ(scan.hooks.offer_saved_scan(order, hits), c.reused);
    ASSERT_EQ(prompt.ShownTexts().size(), 1u);
    EXPECT_EQ(prompt.ShownTexts()[0].text, kReuseScanQuestion);
    HitList all{MemAllocator<ScanHit>(kTagCollectedHits)};
    CollectHits(hits, all, false, false);
    if (!c.reused) {
      EXPECT_TRUE(all.empty());
      continue;
    }
    EXPECT_EQ(order.map.size(), 4u);
    EXPECT_EQ(order.map.Get(0), kChunkExamined);
    EXPECT_EQ(order.map.Get(1), kChunkNotScanned);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].lba, 100u);  // grouped by chunk, chunks ascending
    // all[1] and all[2] are the boot and record hits of chunk 2, reached through the store's own
    // entries.
    ASSERT_NE(HitSectorCopy(hits, all[1]), nullptr);
    EXPECT_EQ(HitSectorCopy(hits, all[1])[3], 'N');
    ASSERT_NE(HitRecordSummary(hits, all[2]), nullptr);
    EXPECT_EQ(HitRecordSummary(hits, all[2])->name, "a.txt");
    ASSERT_NE(ChunkHitList(hits, 0), nullptr);
    EXPECT_EQ(ChunkHitList(hits, 1), nullptr);  // chunks without records keep no list
  }
}

TEST_F(ScanDataHooks, NoQuestionForAnotherDeviceAndAMessageWhenTheLoadFails) {
  ASSERT_TRUE(WriteScanDataFile(path_, FourChunks("disk A")));
  prompt_.SetAskAnswer(true);
  ScanParameter scan;
  ChunkOrder order;
  test::OwnedHitStore hits;
  // An eight-chunk device against a four-chunk file: no question is shown at all.
  scan.source.device_sectors = 8 * kChunk;
  ASSERT_TRUE(CreateHitStore(hits, scan.source.device_sectors));
  InstallScanDataHooks(scan, {path_, "disk A", {}});
  EXPECT_FALSE(scan.hooks.offer_saved_scan(order, hits));
  EXPECT_TRUE(prompt_.ShownTexts().empty());

  // The header is sound, a record is cut: asked, then told.
  std::vector<uint8_t> bytes = test::ReadFile(path_);
  // Cutting three bytes leaves the header readable, so the file is still offered. The load then
  // fails, kLoadScanFailed follows, and store and map stay empty.
  bytes.resize(bytes.size() - 3);
  ASSERT_TRUE(test::WriteFile(path_, bytes));
  scan.source.device_sectors = kSectors;
  // A new store for four chunks, so the file matches the device again.
  ASSERT_TRUE(CreateHitStore(hits, kSectors));
  EXPECT_FALSE(scan.hooks.offer_saved_scan(order, hits));
  const auto shown = prompt_.ShownTexts();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, kReuseScanQuestion);
  EXPECT_EQ(shown[1].text, kLoadScanFailed);
  HitList all{MemAllocator<ScanHit>(kTagCollectedHits)};
  CollectHits(hits, all, false, false);
  EXPECT_TRUE(all.empty());
  EXPECT_TRUE(order.map.empty());
}

// A scan that is already stopped makes the load fail without filling the map. While running, the
// load posts a kProgressScanDataLoad report counting one record per hit, three here.
TEST_F(ScanDataHooks, LoadPostsItsProgressAndAStopFailsIt) {
  ASSERT_TRUE(WriteScanDataFile(path_, FourChunks("disk A")));
  ChunkOrder order;
  test::OwnedHitStore hits;
  ASSERT_TRUE(CreateHitStore(hits, kSectors));
  std::atomic<int> state{kScanStopped};
  EXPECT_FALSE(LoadScanData(path_, kSectors, order, hits, &state));
  EXPECT_TRUE(order.map.empty());
  state = kScanRunning;
  ClearProgress();
  ASSERT_TRUE(LoadScanData(path_, kSectors, order, hits, &state));
  ProgressReport report{};
  ASSERT_TRUE(TakeProgress(report));
  EXPECT_EQ(report.reportKind, kProgressScanDataLoad);
  EXPECT_EQ(report.records.recordsTotal, 3u);
}

TEST_F(ScanDataHooks, SaveTakesTheScanAndShowsItsProgress) {
  const SavedScan original = FourChunks("disk A");
  ChunkOrder order;
  test::OwnedHitStore hits;
  ASSERT_TRUE(CreateHitStore(hits, kSectors));
  SavedScan copy = original;
  ASSERT_TRUE(ApplySavedScan(copy, kSectors, order, hits));
  order.map.Claim(1);  // read, not examined: saved as 0
  std::vector<ProgressReport> seen;
  // Reports may arrive as null and are skipped; the last one belongs to the save and totals the
  // three hits.
  ASSERT_TRUE(SaveScanData(path_, "disk A", order, hits, [&](const ProgressReport* r) {
    if (r) seen.push_back(*r);
  }));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().reportKind, kProgressScanDataSave);
  EXPECT_EQ(seen.back().records.recordsTotal, 3u);
  std::vector<uint8_t> bytes = test::ReadFile(path_);
  SavedScan back;
  ASSERT_EQ(DecodeScanData(ByteView(bytes.data(), bytes.size()), 4, kSectors, back), ScanDataRead::kOk);
  EXPECT_EQ(back.map, original.map);
  EXPECT_EQ(back.hits.size(), 3u);
  // Only the data file remains in the folder after the save.
  EXPECT_EQ(FolderNames(dir_.path()), std::vector<std::string>{kScanDataFileName});
}

// An empty map means there is no scan to save: the call succeeds and writes nothing.
TEST_F(ScanDataHooks, NoMapWritesNothingAndSucceeds) {
  ChunkOrder order;
  test::OwnedHitStore hits;
  EXPECT_TRUE(SaveScanData(path_, "disk A", order, hits));
  EXPECT_TRUE(FolderNames(dir_.path()).empty());
}

// A file-size limit makes the kernel refuse the writes past it, as a full
// drive would (EFBIG instead of ENOSPC): the same path through the writer.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored so that a write past the limit fails instead of ending the process. The
  // destructor restores the old limit and handler, and ok_ says whether setrlimit took effect.
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  sighandler_t old_handler_ = SIG_DFL;
  bool ok_ = false;
};

// The old file fits under the 16 KiB limit and the new one, with about 36 KiB of records, does
// not. So the save fails, the old bytes stay, no second file remains, and the old disk is still
// offered.
TEST_F(ScanDataHooks, AFailedWriteKeepsTheOldFileAndEndsTheSave) {
  ASSERT_TRUE(WriteScanDataFile(path_, FourChunks("old disk")));
  const std::vector<uint8_t> old_bytes = test::ReadFile(path_);
  SavedScan bigger = FourChunks("new disk", 2000);  // 36 KiB of records
  ChunkOrder order;
  test::OwnedHitStore hits;
  ASSERT_TRUE(CreateHitStore(hits, kSectors));
  ASSERT_TRUE(ApplySavedScan(bigger, kSectors, order, hits));
  bool written = true;
  {
    FileSizeLimit limit(16 * 1024);
    ASSERT_TRUE(limit.ok());
    written = SaveScanData(path_, "new disk", order, hits);
  }
  EXPECT_FALSE(written);
  EXPECT_EQ(test::ReadFile(path_), old_bytes);
  EXPECT_EQ(FolderNames(dir_.path()), std::vector<std::string>{kScanDataFileName});
  EXPECT_TRUE(HasSavedScanFor(path_, "old disk", kSectors));
  // Without the limit the same save goes through.
  EXPECT_TRUE(SaveScanData(path_, "new disk", order, hits));
  EXPECT_TRUE(HasSavedScanFor(path_, "new disk", kSectors));
}

// A path under folders that do not exist fails the save.
TEST_F(ScanDataHooks, AFolderThatCannotTakeTheFileFailsTheSave) {
  ChunkOrder order;
  test::OwnedHitStore hits;
  SavedScan s = FourChunks("disk A");
  ASSERT_TRUE(CreateHitStore(hits, kSectors));
  ASSERT_TRUE(ApplySavedScan(s, kSectors, order, hits));
  EXPECT_FALSE(SaveScanData(dir_.File("no/such/folder/") + kScanDataFileName, "disk A", order, hits));
}

}  // namespace
}  // namespace trovium
