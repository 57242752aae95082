// The detector over real images. Expected LBAs come from the images' makers
// and The Sleuth Kit (mmls, fsstat, istat): boot sectors at each volume start
// with their backups (NTFS one sector past the volume, FAT32 at +6, exFAT at
// +12), partition tables, MFT records, index blocks and directories.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "common/sector_builder.h"
#include "common/test_support.h"
#include "scan/sector_census.h"
#include "scan/structure_detector.h"

namespace trovium {
namespace {

using K = StructKind;

std::map<uint8_t, std::set<uint64_t>> CensusOf(const std::string& path) {
  CSectorSource src;
  EXPECT_TRUE(OpenImage(path, src)) << path;
  SectorCensus census;
  EXPECT_TRUE(RunSectorCensus(src, SIZE_MAX, nullptr, census));
  CloseSource(src);
  EXPECT_EQ(census.sectors, src.imageBytes / 512);
  EXPECT_EQ(census.failed_reads, 0u);
  std::map<uint8_t, std::set<uint64_t>> found;
  for (const KindCount& k : census.kinds) {
    EXPECT_EQ(k.count, k.lbas.size());
    found[k.kind] = std::set<uint64_t>(k.lbas.begin(), k.lbas.end());
  }
  return found;
}

// Kinds whose every occurrence is listed exactly; other kinds need only hold
// the listed LBAs among many.
const uint8_t kExactKinds[] = {K::kMbr, K::kEbr, K::kNtfsBoot, K::kFat16Boot, K::kFat32Boot, K::kExfatBoot,
                               K::kGptHeader};

struct ImageCase {
  const char* image;
  std::map<uint8_t, std::set<uint64_t>> exact;     // boot sectors and tables
  std::map<uint8_t, std::set<uint64_t>> contains;  // records and directories
};

const ImageCase kImages[] = {
    {"ntfs.img",  // mkntfs geometry: sectors per track 0, heads 0
     {{K::kNtfsBoot, {0, 98303}}},
     {{K::kNtfsFileRecord, {32, 49144}}, {K::kNtfsIndexBlock, {12328}}}},
    {"ntfs-wingeom.img",
     {{K::kNtfsBoot, {0, 32767}}},
     {{K::kNtfsFileRecord, {32, 16376}}, {K::kNtfsIndexBlock, {4136}}}},
    {"fat32.img",  // mkfs.fat geometry 32/8
     {{K::kFat32Boot, {0, 6}}},
     {{K::kFatDirEntry, {2051}}}},
    {"fat32-wingeom.img",
     {{K::kFat32Boot, {0, 6}}},
     {{K::kFatDirEntry, {2049}}}},
    {"fat16.img",  // mkfs.fat geometry 32/4
     {{K::kFat16Boot, {0}}},
     {{K::kFatDirEntry, {164}}}},
    {"exfat.img",
     {{K::kExfatBoot, {0, 12}}},
     {{K::kExfatRootDirEntry, {4120}}, {K::kExfatDirEntry, {4128}}}},
    {"disk-mbr.img",
     {{K::kMbr, {0}},
      {K::kEbr, {149504, 200704}},
      {K::kFat32Boot, {2048, 2054}},
      {K::kNtfsBoot, {83968, 149503}},
      {K::kExfatBoot, {151552, 151564}},
      {K::kFat16Boot, {202752}}},
     {{K::kNtfsFileRecord, {83968 + 32}}}},
    {"disk-gpt.img",  // the protective MBR (type 0xEE) is no partition table of ours
     {{K::kGptHeader, {1}}, {K::kNtfsBoot, {2048, 83967}}, {K::kExfatBoot, {83968, 83980}}},
     {{K::kNtfsFileRecord, {2048 + 32}}}},
    {"disk-lostpart.img",  // MBR and the NTFS primary boot sector zeroed
     {{K::kEbr, {108544, 135168}},
      {K::kFat32Boot, {2048, 2054}},
      {K::kNtfsBoot, {108543}},
      {K::kExfatBoot, {110592, 110604}},
      {K::kFat16Boot, {137216}}},
     {{K::kNtfsFileRecord, {75776 + 32}}}},
};

TEST(StructureDetectorFixture, FindsTheStructuresOfRealImages) {
  for (const ImageCase& c : kImages) {
    SCOPED_TRACE(c.image);
    auto found = CensusOf(test::TestDataPath(std::string("fixtures/") + c.image));
    for (uint8_t kind : kExactKinds) {
      auto want = c.exact.count(kind) ? c.exact.at(kind) : std::set<uint64_t>{};
      auto got = found.count(kind) ? found.at(kind) : std::set<uint64_t>{};
      EXPECT_EQ(got, want) << "kind " << int(kind);
    }
    for (const auto& [kind, lbas] : c.contains) {
      for (uint64_t lba : lbas) EXPECT_TRUE(found[kind].count(lba)) << "kind " << int(kind) << " at " << lba;
    }
  }
}

TEST(StructureDetectorFixture, RandomDataHoldsNoBootSectorOrTable) {
  test::TempDir dir;
  std::vector<uint8_t> bytes(64u << 20);
  std::mt19937_64 rng(20240611);
  for (size_t i = 0; i < bytes.size(); i += 8) {
    uint64_t v = rng();
    for (int b = 0; b < 8; ++b) bytes[i + b] = static_cast<uint8_t>(v >> (8 * b));
  }
  ASSERT_TRUE(test::WriteFile(dir.File("random.img"), bytes));
  auto found = CensusOf(dir.File("random.img"));
  for (uint8_t kind : kExactKinds) EXPECT_EQ(found.count(kind), 0u) << "kind " << int(kind);

  // Every sector signed, so the boot-sector tests run on random fields all
  // the way through. (Random partition entries do pass the table test now
  // and then; that test is weaker by design.)
  for (size_t s = 0; s < bytes.size(); s += 512) test::Sign(bytes, s);
  ASSERT_TRUE(test::WriteFile(dir.File("signed.img"), bytes));
  found = CensusOf(dir.File("signed.img"));
  for (uint8_t kind : {K::kNtfsBoot, K::kFat16Boot, K::kFat32Boot, K::kExfatBoot}) {
    EXPECT_EQ(found.count(kind), 0u) << "kind " << int(kind);
  }
}

}  // namespace
}  // namespace trovium
