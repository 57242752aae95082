// Volumes from the loose directories of formatted-over volumes: FAT32 and
// exFAT images filled by the real tools and formatted again with the same
// tools (tests/data/fat-reformat.sh, exfat-reformat.sh) are deep-scanned;
// the surviving folder trees must come back with files whose bytes, read
// through their extents, match the MD5 of what was written.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "core/md5.h"
#include "fs/exfat_boot.h"
#include "fs/fat_boot.h"
#include "fs/quick_listing.h"
#include "fs/record_bytes.h"
#include "rebuild/loose_exfat_dirs.h"
#include "rebuild/loose_fat_dirs.h"
#include "rebuild/deep_scan_hits.h"

namespace trovium {
namespace {

struct Written {
  std::string md5;  // lower case
  uint64_t size = 0;
};

// "md5 size path" lines; the path may hold spaces.
std::map<std::string, Written> Manifest(const std::string& name) {
  std::map<std::string, Written> out;
  std::ifstream in(std::string(TROVIUM_SOURCE_TESTDATA_DIR) + "/" + name);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Written w;
    std::string path;
    fields >> w.md5 >> w.size;
    std::getline(fields >> std::ws, path);
    if (!path.empty()) out[path] = w;
  }
  EXPECT_FALSE(out.empty()) << name;
  return out;
}

std::string PathOf(const VolumeRecord& v, uint32_t index) {
  std::string path;
  for (uint32_t i : PathToRoot(v, index)) {
    if (i == kRootIndex) break;
    path = path.empty() ? GetRecord(v, i)->name : GetRecord(v, i)->name + "/" + path;
  }
  return path;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

struct Tally {
  uint32_t found = 0;
  uint32_t identical = 0;
};
// Every file of v against what was written: the original path is the
// rebuilt one with its top folder renamed by `rename` (to "": that folder's
// own level is gone, its entries sit in the root).
Tally CompareFiles(const VolumeRecord& v, const std::map<std::string, Written>& written,
                   const std::map<std::string, std::string>& rename) {
  Tally t;
  for (uint32_t i = 0; i < v.file_count; ++i) {
    const FileRecord* r = GetRecord(v, i);
    if (!r || r->is_dir() || i == kRootIndex) continue;
    const std::string rebuilt = PathOf(v, i);
    const size_t slash = rebuilt.find('/');
    const std::string top = slash == std::string::npos ? "" : rebuilt.substr(0, slash);
    std::string original;
    for (const auto& [from, to] : rename) {
      if (to.empty() && written.count(from + "/" + rebuilt)) original = from + "/" + rebuilt;
      else if (!to.empty() && to == top) original = from + rebuilt.substr(top.size());
    }
    auto w = written.find(original);
    if (w == written.end()) {
      ADD_FAILURE() << "not written: " << rebuilt;
      continue;
    }
    ++t.found;
    EXPECT_EQ(r->size, w->second.size) << rebuilt;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadRecordBytes(v, *r, 0, r->size, bytes)) << rebuilt;
    if (Lower(Md5Hex(bytes.data(), bytes.size())) == w->second.md5) ++t.identical;
    else ADD_FAILURE() << "bytes differ: " << rebuilt;
  }
  return t;
}

std::vector<VolumeRecord> VolumesOnImage(const std::string& image) {
  std::vector<VolumeRecord> volumes;
  CSectorSource source;
  EXPECT_TRUE(OpenImage(image, source));
  EXPECT_TRUE(FindSourceVolumes(source, image, volumes));
  return volumes;
}

class LooseFatDirsFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(LooseFatDirsFixture, FormattedOverFat32GivesItsFolderTreesBack) {
  const std::string image = test::TestDataPath(GetParam());
  // The new format keeps the old geometry: its data area is the old one's.
  const std::vector<VolumeRecord> fresh = VolumesOnImage(image);
  ASSERT_EQ(fresh.size(), 1u);
  FatGeometry geo;
  ASSERT_TRUE(ParseFatGeometry(fresh[0], geo));

  const std::vector<ScanHit> hits = test::DeepScanHits(image);
  CSectorSource source;
  ASSERT_TRUE(OpenImage(image, source));
  std::vector<VolumeRecord> out;
  BuildFatDirVolumes(nullptr, source, image, hits, nullptr, out);
  ASSERT_EQ(out.size(), 1u);
  const VolumeRecord& v = out[0];
  EXPECT_EQ(v.fs_kind, kFsFatDir);
  EXPECT_EQ(v.start_lba, geo.data_lba);
  EXPECT_EQ(v.boot_sector[13], geo.sectors_per_cluster);
  EXPECT_EQ(v.sector_count, kUnknownSectorCount);

  // The three trees of the old root, in the order their folders were made.
  std::vector<std::string> tops;
  for (uint32_t c : GetRecord(v, kRootIndex)->children)
    if (GetRecord(v, c)->is_dir() && GetRecord(v, c)->name != kLostFilesName) tops.push_back(GetRecord(v, c)->name);
  EXPECT_EQ(tops, (std::vector<std::string>{"Dir01", "Dir02", "Dir03"}));

  // Every file below the old root; rootfile.bin went with the root folder.
  const auto written = Manifest("fat-reformat.md5.txt");
  const Tally t = CompareFiles(v, written, {{"Alpha", "Dir01"}, {"Delta", "Dir02"}, {"Zeta", "Dir03"}});
  std::printf("%s: found %u, identical %u of %zu written\n", GetParam(), t.found, t.identical, written.size());
  EXPECT_EQ(t.found, written.size() - 1);
  EXPECT_EQ(t.identical, t.found);
}

INSTANTIATE_TEST_SUITE_P(Clusters, LooseFatDirsFixture,
                         ::testing::Values("fat-reformat-c4k.img", "fat-reformat-c512.img"));

TEST(LooseExfatDirsFixture, FormattedOverExfatGivesItsFoldersBack) {
  const std::string image = test::TestDataPath("exfat-reformat.img");
  const std::vector<VolumeRecord> fresh = VolumesOnImage(image);
  ASSERT_EQ(fresh.size(), 1u);
  ExfatGeometry geo;
  ASSERT_TRUE(ParseExfatGeometry(fresh[0], geo));

  const std::vector<ScanHit> hits = test::DeepScanHits(image);
  CSectorSource source;
  ASSERT_TRUE(OpenImage(image, source));
  // The new format's own volume has its heap there already: nothing is built.
  std::vector<VolumeRecord> out = fresh;
  EXPECT_FALSE(BuildExfatDirVolume(source, nullptr, image, hits, nullptr, out));
  EXPECT_EQ(out.size(), 1u);

  out.clear();
  ASSERT_TRUE(BuildExfatDirVolume(source, nullptr, image, hits, nullptr, out));
  ASSERT_EQ(out.size(), 1u);
  const VolumeRecord& v = out[0];
  EXPECT_EQ(v.fs_kind, kFsExfatDir);
  EXPECT_EQ(ExfatDirVolumeHeapLba(v), geo.heap_lba);
  EXPECT_EQ(uint32_t{1} << v.boot_sector[109], geo.sectors_per_cluster);

  // The top folders' entries land in the root: Tree1/U1/... comes back as U1/...
  const auto written = Manifest("exfat-reformat.md5.txt");
  const Tally t = CompareFiles(v, written, {{"Tree1", ""}, {"Tree2", ""}, {"Tree3", ""}});
  std::printf("exfat-reformat.img: found %u, identical %u of %zu written\n", t.found, t.identical, written.size());
  EXPECT_EQ(t.found, written.size());
  EXPECT_EQ(t.identical, t.found);
}

}  // namespace
}  // namespace trovium
