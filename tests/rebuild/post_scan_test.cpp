// The list steps of the post-scan processing on small made-up cases: size
// estimates, overlapping and listed carves, names, covered hits, pruning,
// volume starts, free clusters and file-record groups.

#include <gtest/gtest.h>

#include <vector>

#include "content/file_type_table.h"
#include "io/struct_kind.h"
#include "rebuild/file_record_groups.h"
#include "rebuild/found_files_volume.h"
#include "rebuild/free_clusters.h"
#include "rebuild/post_scan.h"
#include "rebuild/post_scan_steps.h"

namespace trovium {
namespace {

constexpr uint8_t kJpg = kFileTypeJpg;
constexpr uint8_t kZip = kFileTypeZip;

HitList Hits(std::initializer_list<ScanHit> hits) {
  HitList out{MemAllocator<ScanHit>(kTagCollectedHits)};
  out.assign(hits.begin(), hits.end());
  return out;
}

TEST(PostScanSteps, SizeEstimates) {
  struct Case {
    const char* what;
    std::vector<ScanHit> hits;
    uint64_t volume_end;
    uint64_t free_run;  // 0: no free-space map
    uint64_t want;      // size of the first hit
  } cases[] = {
      {"next file hit 100 sectors on", {{kJpg, 0, 1000, 0}, {kZip, 4, 1100, 7}}, 1u << 30, 0, 51200},
      {"last hit, volume end far away", {{kJpg, 0, 1000, 0}}, 1000 + 5000000, 0, 3686400ull * 512},
      {"last hit, volume end near", {{kJpg, 0, 1000, 0}}, 1010, 0, 5120},
      {"video kinds passed over", {{kJpg, 0, 0, 0}, {200, 0, 10, 0}, {kZip, 4, 100, 7}}, 1u << 30, 0, 51200},
      {"cancelled hits passed over", {{kJpg, 0, 0, 0}, {StructKind::kNone, 0, 10, 0}}, 40, 0, 20480},
      {"structure hit bounds", {{kJpg, 0, 0, 0}, {StructKind::kFatDirEntry, 0, 30, 0}}, 1u << 30, 0, 15360},
      {"same LBA next", {{kJpg, 0, 500, 0}, {kZip, 0, 500, 0}}, 1u << 30, 0, 0},
      {"known size kept", {{kJpg, 4, 0, 1234}, {kZip, 0, 10, 0}}, 1u << 30, 0, 1234},
      {"cut to the free run", {{kJpg, 0, 1000, 0}}, 1u << 30, 8, 4096},
      {"free run longer: no cut", {{kJpg, 0, 1000, 0}, {kZip, 4, 1010, 1}}, 1u << 30, 64, 5120},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::function<uint64_t(uint64_t, uint64_t)> run;
    if (c.free_run != 0) run = [&c](uint64_t, uint64_t) { return c.free_run; };
    EstimateCarvedSizes(c.hits, c.volume_end, run);
    EXPECT_EQ(c.hits[0].payload, c.want);
  }
  // Every hit without a size gets one, the last too.
  std::vector<ScanHit> two{{kJpg, 0, 0, 0}, {kJpg, 0, 8, 0}};
  EstimateCarvedSizes(two, 20);
  EXPECT_EQ(two[0].payload, 8u * 512);
  EXPECT_EQ(two[1].payload, 12u * 512);
}

TEST(PostScanSteps, OverlappingCarvesOfTheSameKindAreAbsorbed) {
  HitList hits = Hits({{kZip, 4, 100, 10 * 512},
                       {kZip, 4, 104, 6 * 512},      // inside: absorbed
                       {kJpg, 4, 105, 512},          // another kind: kept
                       {kZip, 0, 106, 512},          // size not known: kept
                       {kZip, 4, 108, 4 * 512},      // ends past 110: kept
                       {kZip, 4, 300, 512}});
  EXPECT_EQ(AbsorbOverlappingHits(hits), 1u);
  std::vector<uint64_t> left;
  for (const ScanHit& h : hits) left.push_back(h.lba);
  EXPECT_EQ(left, (std::vector<uint64_t>{100, 105, 106, 108, 300}));
}

TEST(PostScanSteps, CarvedFileNames) {
  EXPECT_EQ(CarvedFileName(0x100000200ull, kJpg), "1_200.jpg");
  EXPECT_EQ(CarvedFileName(0x200, kJpg), "200.jpg");
}

// A hit below the current position would stall a walk that only advances on
// equal or greater LBAs; it must end, cancelling exactly the covered hits.
TEST(PostScanSteps, CoveredHitsWalkEnds) {
  std::vector<ScanHit> hits{{StructKind::kNtfsFileRecord, 0, 5, 0},  {StructKind::kNtfsFileRecord, 0, 10, 0},
                            {StructKind::kFat32Boot, 0, 11, 0}, {StructKind::kFatDirEntry, 0, 12, 0},
                            {StructKind::kNtfsIndexBlock, 0, 13, 0},  {StructKind::kFatRootDirEntry, 0, 40, 0}};
  EXPECT_EQ(CancelCoveredHits(hits, {40, 12, 10, 12, 30}), 3u);
  std::vector<uint8_t> kinds;
  for (const ScanHit& h : hits) kinds.push_back(h.kind);
  EXPECT_EQ(kinds, (std::vector<uint8_t>{StructKind::kNtfsFileRecord, StructKind::kNone, StructKind::kFat32Boot,
                                         StructKind::kNone, StructKind::kNtfsIndexBlock, StructKind::kNone}));
  // Every position below every hit, and every hit below every position.
  EXPECT_EQ(CancelCoveredHits(hits, {1, 2, 3}), 0u);
  std::vector<ScanHit> low{{StructKind::kNtfsFileRecord, 0, 1, 0}, {StructKind::kNtfsFileRecord, 0, 2, 0}};
  EXPECT_EQ(CancelCoveredHits(low, {100}), 0u);
  // MFT extents cover every second sector, index extents their first.
  EXPECT_EQ(NtfsCoveredPositions({{50, 8}}, {{100, 5}}), (std::vector<uint64_t>{50, 100, 102, 104}));
}

VolumeRecord VolumeWithFiles(uint64_t start, uint32_t existing, uint32_t deleted) {
  VolumeRecord v;
  v.start_lba = start;
  v.fs_kind = kFsFat32;
  AddBaseRecords(v);
  auto add = [&v](const std::string& name, uint16_t state) {
    FileRecord r;
    r.index = v.file_count;
    r.parent = kRootIndex;
    r.name = name;
    r.set_state(state);
    InsertRecord(v, r, true);
  };
  add("$MFT", kStateFile);  // never counts
  add("dir", kStateDir);    // nor do directories
  for (uint32_t i = 0; i < existing; ++i) add("e" + std::to_string(i), kStateFile);
  for (uint32_t i = 0; i < deleted; ++i) add("d" + std::to_string(i), kStateDeletedFile);
  return v;
}

TEST(PostScanSteps, WeakVolumesArePrunedOnlyAmongMany) {
  for (size_t total : {8u, 10u}) {
    SCOPED_TRACE(total);
    std::vector<VolumeRecord> volumes;
    for (size_t i = 0; i < total; ++i) volumes.push_back(VolumeWithFiles(i, i < 3 ? 2 : 3, 5));
    EXPECT_EQ(PruneWeakVolumes(volumes, kModeAll), total == 10 ? 3u : 0u);
    EXPECT_EQ(volumes.size(), total == 10 ? 7u : 8u);
  }
  // Mode 2 counts deleted files.
  std::vector<VolumeRecord> volumes;
  for (size_t i = 0; i < 10; ++i) volumes.push_back(VolumeWithFiles(i, 5, i < 4 ? 1 : 3));
  EXPECT_EQ(PruneWeakVolumes(volumes, kModeDeleted), 4u);
}

TEST(PostScanSteps, VolumeStartRegisteredOnce) {
  ClearKnownVolumeStarts();
  EXPECT_FALSE(RegisterVolumeStart(2048));
  EXPECT_TRUE(RegisterVolumeStart(2048));
  EXPECT_FALSE(RegisterVolumeStart(4096));
  ClearKnownVolumeStarts();
  EXPECT_FALSE(RegisterVolumeStart(2048));
  ClearKnownVolumeStarts();
}

TEST(PostScanSteps, ListedFilesHideTheirCarves) {
  // A deleted file named .docx whose data is the carved zip: the carve is
  // that file, shown under its name, whatever the setting.
  const std::vector<ListedFileStart> listed{{100, kFileTypeDocx, true}, {200, kJpg, false}, {300, kZip, false}};
  struct Case {
    bool remove_duplicates;
    uint64_t record_total;
    std::vector<uint8_t> want_subs;
  } cases[] = {
      {false, 1000, {kCarveHiddenSub, 4, 4, 4}},
      {true, 1000, {kCarveHiddenSub, kCarveHiddenSub, 4, 4}},  // 300: listed as zip, carved as jpg
      {true, 11, {kCarveHiddenSub, 4, 4, 4}},
      {true, 0x800001, {kCarveHiddenSub, 4, 4, 4}},
  };
  for (const Case& c : cases) {
    std::vector<ScanHit> hits{{kZip, 4, 100, 512}, {kJpg, 4, 200, 512}, {kJpg, 4, 300, 512}, {kJpg, 4, 400, 512}};
    HideListedCarves(hits, listed, c.remove_duplicates, c.record_total);
    std::vector<uint8_t> subs;
    for (const ScanHit& h : hits) subs.push_back(h.sub);
    EXPECT_EQ(subs, c.want_subs) << c.remove_duplicates << " " << c.record_total;
  }
}

TEST(PostScanSteps, FoundFilesVolumeHoldsTheShownCarvesUnderTheirTypes) {
  const std::vector<ScanHit> hits{{kJpg, 4, 0x100000200ull, 700},
                                  {kZip, kCarveHiddenSub, 0x300, 10},
                                  {StructKind::kFatDirEntry, 0, 0x400, 0},
                                  {kJpg, 0, 0x500, 1024}};
  const VolumeRecord v = BuildFoundFilesVolume(hits, "/dev/x", 0);
  EXPECT_EQ(v.fs_kind, kFsFound);
  EXPECT_EQ(v.label, "找到的文件");
  std::vector<std::string> names;
  for (uint32_t i = kFirstFoundFileIndex; i < v.file_count; ++i) {
    const FileRecord* r = GetRecord(v, i);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->parent, kJpg);
    EXPECT_EQ(r->type_code, kJpg);
    names.push_back(r->name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"1_200.jpg", "500.jpg"}));
  EXPECT_EQ(GetRecord(v, kFirstFoundFileIndex)->size, 700u);
  ASSERT_NE(GetRecord(v, kJpg), nullptr);
  EXPECT_TRUE(GetRecord(v, kJpg)->is_dir());
}

// Hits before the data area or past the copy are never free, and no index
// goes outside the FAT copy or bitmap.
TEST(PostScanSteps, FreeClustersAreBoundsChecked) {
  FreeSpaceMap fat;
  fat.fs_kind = kFsFat16;
  fat.form = AllocationMapForm::kFat16Table;
  fat.data_lba = 1000;
  fat.first_cluster = 2;
  fat.cluster_count = 100;  // more than the copy holds
  fat.cluster_sectors = 4;
  fat.bytes = {0xF8, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0};  // clusters 2, 3 free; 4 used; 5 free
  EXPECT_FALSE(IsFreeLba(fat, 0));
  EXPECT_FALSE(IsFreeLba(fat, 999));
  EXPECT_TRUE(IsFreeLba(fat, 1000));
  EXPECT_TRUE(IsFreeLba(fat, 1007));
  EXPECT_FALSE(IsFreeLba(fat, 1008));
  EXPECT_TRUE(IsFreeLba(fat, 1012));
  EXPECT_FALSE(IsFreeLba(fat, 1016));       // cluster 6: beyond the copy
  EXPECT_FALSE(IsFreeLba(fat, 1000 + 400));  // beyond the last cluster
  EXPECT_TRUE(IsClusterStart(fat, 1004));
  EXPECT_FALSE(IsClusterStart(fat, 1005));
  EXPECT_EQ(FreeRunSectors(fat, 1001, 1000), 7u);
  EXPECT_EQ(FreeRunSectors(fat, 1008, 1000), 0u);
  EXPECT_EQ(FreeRunSectors(fat, 1012, 1000), 4u);

  FreeSpaceMap bitmap;
  bitmap.fs_kind = kFsNtfs;
  bitmap.form = AllocationMapForm::kClusterBitmap;
  bitmap.data_lba = 2048;
  bitmap.cluster_count = 64;  // the bitmap holds 16 clusters only
  bitmap.cluster_sectors = 8;
  bitmap.bytes = {0x01, 0x00};
  EXPECT_FALSE(IsFreeLba(bitmap, 2047));
  EXPECT_FALSE(IsFreeLba(bitmap, 2048));
  EXPECT_TRUE(IsFreeLba(bitmap, 2056));
  EXPECT_FALSE(IsFreeLba(bitmap, 2048 + 16 * 8));
  EXPECT_EQ(FreeRunSectors(bitmap, 2056, 1u << 20), 15u * 8);
}

TEST(PostScanSteps, FileRecordGroupsCloseOnChunksWithoutRecords) {
  constexpr uint64_t C = kChunkSectors;
  auto records = [](uint64_t chunk) {
    return std::vector<ScanHit>{{StructKind::kNtfsFileRecord, 0, chunk * C + 2, 0}, {kJpg, 0, chunk * C + 9, 0},
                                {StructKind::kNtfsFileRecord, 0, chunk * C + 4, 0}};
  };
  FileRecordGroups groups;
  auto none = [](uint64_t) { return false; };
  for (uint64_t chunk : {5u, 3u, 4u, 9u}) {
    const std::vector<ScanHit> hits = records(chunk);
    EXPECT_TRUE(TakeClosedGroups(groups, hits, chunk * C, 2, none).empty());
  }
  ASSERT_EQ(groups.entries.size(), 4u);
  EXPECT_EQ(groups.entries[0].chunk_lba, 3 * C);
  EXPECT_EQ(groups.entries[0].hits.size(), 2u);
  // Chunk 8 closes the group before it (none) and after it (9, whose next
  // chunk is still to come): nothing yet.
  EXPECT_TRUE(TakeClosedGroups(groups, {}, 8 * C, 0, none).empty());
  // Chunk 6 closes 3..5 (before); 9 is not next to it.
  auto closed = TakeClosedGroups(groups, {}, 6 * C, 0, none);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].size(), 6u);
  EXPECT_EQ(closed[0].front().lba, 3 * C + 2);
  // Chunk 8 again, now that chunk 10 is done: 9 is used.
  closed = TakeClosedGroups(groups, {}, 8 * C, 0, [](uint64_t lba) { return lba == 10 * C; });
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_TRUE(groups.entries.empty());
}

TEST(PostScanSteps, SettingsFilterHitsAndVolumes) {
  ScanSettings s;
  s.AnalyseNtfs = 0;
  std::vector<bool> selected(172, true);
  selected[kZip] = false;
  HitList hits = Hits({{StructKind::kNtfsBoot, 0, 1, 0}, {StructKind::kNtfsIndexBlock, 0, 2, 0},
                       {StructKind::kFatDirEntry, 0, 3, 0}, {kZip, 4, 4, 1}, {kJpg, 4, 5, 1}});
  FilterHitsBySettings(hits, s, selected);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].kind, StructKind::kFatDirEntry);
  EXPECT_EQ(hits[1].kind, kJpg);

  VolumeRecord ntfs, fat;
  ntfs.fs_kind = kFsNtfs;
  fat.fs_kind = kFsFat32;
  fat.start_lba = ntfs.start_lba = 2048;
  EXPECT_FALSE(VolumeInScope(ntfs, s, 0, 1u << 20));
  EXPECT_TRUE(VolumeInScope(fat, s, 0, 1u << 20));
  EXPECT_TRUE(VolumeInScope(fat, s, 0x400000, 10));   // a start up to 0x400000 counts as 0
  EXPECT_FALSE(VolumeInScope(fat, s, 0x400001, 10));
  EXPECT_TRUE(VolumeInScope(fat, s, 2000, 49));       // its last sector, 2048
  EXPECT_FALSE(VolumeInScope(fat, s, 2000, 48));
}

}  // namespace
}  // namespace trovium
