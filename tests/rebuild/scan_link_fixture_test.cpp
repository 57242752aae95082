// Reading volumes for a scan against reading them for a plain listing: only
// the former changes what the scan knows, and reading twice lists the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "common/test_support.h"
#include "fs/quick_listing.h"
#include "io/struct_kind.h"
#include "rebuild/known_extents.h"
#include "rebuild/scan_link.h"
#include "scan/hit_store.h"

namespace trovium {
namespace {

using Entry = std::tuple<std::string, uint64_t, uint16_t, uint32_t>;

std::vector<Entry> Entries(const VolumeRecord& v) {
  std::vector<Entry> out;
  for (uint32_t i = 0; i < v.file_count; ++i)
    if (const FileRecord* r = GetRecord(v, i)) out.emplace_back(r->name, r->size, r->state(), r->parent);
  return out;
}

std::vector<VolumeRecord> Listed(const std::string& image) {
  std::vector<VolumeRecord> volumes;
  EXPECT_TRUE(ListSource(image, ListOptions{}, volumes));
  return volumes;
}

// The volumes of an image as found, nothing read yet.
std::vector<VolumeRecord> BareVolumes(const std::string& image) {
  std::vector<VolumeRecord> volumes;
  CSectorSource source;
  EXPECT_TRUE(OpenImage(image, source));
  EXPECT_TRUE(FindSourceVolumes(source, image, volumes));
  CloseSource(source);
  return volumes;
}

uint64_t SectorsOf(const std::string& image) {
  CSectorSource source;
  EXPECT_TRUE(OpenImage(image, source));
  const uint64_t sectors = GetSourceSize(source) / kSectorBytes;
  CloseSource(source);
  return sectors;
}

// File-record hits one per record over the first MFT extent, and one far from it.
std::vector<ScanHit> RecordHits(const DataExtent& mft, uint64_t outside) {
  std::vector<ScanHit> hits;
  for (uint64_t lba = mft.start_lba; lba < mft.start_lba + std::min<uint64_t>(mft.sector_count, 64); lba += 2)
    hits.push_back({StructKind::kNtfsFileRecord, 0, lba, 0});
  hits.push_back({StructKind::kNtfsFileRecord, 0, outside, 0});
  return hits;
}

size_t CountFileRecordHits(const HitStore& store) {
  HitList all{MemAllocator<ScanHit>(kTagCollectedHits)};
  CollectHits(store, all, true, false);
  return static_cast<size_t>(std::count_if(all.begin(), all.end(),
                                           [](const ScanHit& h) { return h.kind == StructKind::kNtfsFileRecord; }));
}

TEST(ScanLinkFixture, ListingTwiceGivesTheSameAndLeavesTheScanAlone) {
  ClearNtfsKnownExtents();
  // Volumes of several formatters and settings: default and Windows-like
  // geometry, FAT16 and FAT32, exFAT, MBR and GPT disks, and an NTFS volume
  // written by ntfs-3g with a recycle bin.
  for (const char* name : {"fixtures/ntfs.img", "fixtures/ntfs-wingeom.img", "fixtures/fat16.img", "fixtures/fat32.img",
                           "fixtures/fat32-wingeom.img", "fixtures/exfat.img", "fixtures/disk-mbr.img",
                           "fixtures/disk-gpt.img", "ntfs-recycle.img"}) {
    SCOPED_TRACE(name);
    const std::string image = test::TestDataPath(name);
    const std::vector<VolumeRecord> first = Listed(image);
    const std::vector<VolumeRecord> second = Listed(image);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
      EXPECT_GT(first[i].file_count, 2u);
      EXPECT_EQ(Entries(first[i]), Entries(second[i]));
    }
  }
  EXPECT_TRUE(NtfsKnownMftExtents().empty());
  EXPECT_TRUE(NtfsKnownIndexExtents().empty());
}

class ScanLinkNtfs : public ::testing::TestWithParam<const char*> {};

TEST_P(ScanLinkNtfs, ReadingForAScanRecordsTheMftAndDropsItsRecordHits) {
  const std::string image = test::TestDataPath(GetParam());
  const std::vector<VolumeRecord> listed = Listed(image);
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_GT(listed[0].file_count, 20u);

  ScanHooks hooks;
  InstallRebuildHooks(hooks);
  ASSERT_TRUE(hooks.scan_starting);
  ASSERT_TRUE(hooks.exam_steps.in_known_mft);
  hooks.scan_starting();

  // Where the MFT lies, as the driver reports it through its sinks.
  std::vector<DataExtent> mft;
  VolumeRecord probe = BareVolumes(image).at(0);
  ASSERT_TRUE(ReadVolumeFiles(probe, FsReadContext{.mft_extents = &mft}));
  ASSERT_FALSE(mft.empty());
  EXPECT_TRUE(NtfsKnownMftExtents().empty());  // a sink is not the scan's state

  const uint64_t sectors = SectorsOf(image);
  const uint64_t outside = sectors - 8;
  HitStore store;
  ASSERT_TRUE(CreateHitStore(store, sectors));
  const std::vector<ScanHit> hits = RecordHits(mft[0], outside);
  for (uint64_t chunk = 0; chunk * kChunkSectors < sectors; ++chunk) {
    std::vector<ScanHit> in_chunk;
    for (const ScanHit& h : hits)
      if (h.lba / kChunkSectors == chunk) in_chunk.push_back(h);
    ASSERT_TRUE(StoreChunkHits(store, in_chunk.data(), in_chunk.size(), chunk * kChunkSectors));
  }
  ASSERT_EQ(CountFileRecordHits(store), hits.size());

  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    VolumeRecord v = BareVolumes(image).at(0);
    ASSERT_TRUE(ReadVolumeForScan(v, store, nullptr, true));
    EXPECT_EQ(Entries(v), Entries(listed[0]));
    // The records inside the MFT were listed by the driver; the one outside stays.
    EXPECT_EQ(CountFileRecordHits(store), 1u);
    uint64_t start = 0, count = 0;
    EXPECT_TRUE(hooks.exam_steps.in_known_mft(mft[0].start_lba, start, count));
    EXPECT_EQ(start, mft[0].start_lba);
    EXPECT_FALSE(hooks.exam_steps.in_known_mft(outside, start, count));
  }
  EXPECT_EQ(NtfsKnownMftExtents().size(), mft.size() + 1);  // the mirror once, nothing twice

  hooks.scan_starting();  // the next scan starts from nothing
  EXPECT_TRUE(NtfsKnownMftExtents().empty());
  EXPECT_TRUE(NtfsKnownIndexExtents().empty());
  ReleaseHitStore(store);
}

// mkntfs defaults on a bare image, and Windows-like geometry with 2048 hidden sectors.
INSTANTIATE_TEST_SUITE_P(Formatters, ScanLinkNtfs, ::testing::Values("fixtures/ntfs.img", "fixtures/ntfs-wingeom.img"));

}  // namespace
}  // namespace trovium
