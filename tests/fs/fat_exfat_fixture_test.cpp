// FAT16, FAT32 and exFAT volumes of the fixture images against the listing
// and file contents that The Sleuth Kit gives for them.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/ground_truth.h"
#include "common/test_support.h"
#include "core/md5.h"
#include "fs/exfat_volume.h"
#include "fs/fat_volume.h"
#include "fs/record_bytes.h"
#include "io/sector_source.h"

namespace trovium {
namespace {

// A deleted 8.3 name loses its first character: the ground truth shows "_",
// we show "!". Both become "?" so the rest of the name is compared.
std::string Normalise(const std::string& path) {
  std::string out;
  size_t start = 0;
  // The <= lets the last part be handled, also when the path ends with '/'; "Sub/_LD.DOC" and
  // "Sub/!LD.DOC" both give "Sub/?LD.DOC", and a live name starting with '_' changes the same way
  // on both sides.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && (part[0] == '_' || part[0] == '!')) part[0] = '?';
    out += (out.empty() ? "" : "/") + part;
    start = end + 1;
  }
  return out;
}

struct Listed {
  // Record index, to fetch the record again for its data.
  uint32_t index;
  bool deleted;
  bool dir;
  uint64_t size;
  std::string name;
};

// Keys are normalised paths; two records whose paths then match keep only the later one.
std::map<std::string, Listed> ListByPath(const VolumeRecord& v) {
  std::map<std::string, Listed> out;
  for (uint32_t i = kRootIndex + 1; i < v.file_count; ++i) {
    const FileRecord* r = GetRecord(v, i);
    if (!r) continue;
    std::string path;
    for (uint32_t at : PathToRoot(v, i)) {
      if (at == kRootIndex) break;
      path = GetRecord(v, at)->name + (path.empty() ? "" : "/") + path;
    }
    out[Normalise(path)] = {i, r->is_deleted(), r->is_dir(), r->size, r->name};
  }
  return out;
}

// On failure it returns a word instead of a digest, so the mismatch shows why.
std::string ContentMd5(const VolumeRecord& v, const FileRecord& r) {
  std::vector<DataExtent> extents;
  if (!RecordExtents(v, r, extents)) return "no extents";
  CSectorSource source;
  if (!OpenImage(v.device_path, source)) return "no image";
  std::vector<uint8_t> data;
  for (const DataExtent& e : extents) {
    std::vector<uint8_t> part(e.sector_count * kSectorBytes);
    if (!ReadSectors(static_cast<uint32_t>(e.sector_count), source, part.data(), e.start_lba)) return "read failed";
    data.insert(data.end(), part.begin(), part.end());
  }
  // "short" when the extents hold fewer bytes than the file's size; only size bytes are hashed,
  // leaving out the sector tail.
  if (data.size() < r.size) return "short";
  std::string md5 = Md5Hex(data.data(), r.size);
  // Lower-case hex, so letter case alone can't cause a mismatch.
  for (char& c : md5) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return md5;
}

struct Case {
  const char* image;
  // Index into the ground truth's "partitions" array, and the value each file's "partition" is
  // matched against.
  int partition;
};

class FatExfatFixtureTest : public ::testing::TestWithParam<Case> {};

TEST_P(FatExfatFixtureTest, ListsWhatTheGroundTruthHoldsWithTheSameContent) {
  const Case c = GetParam();
  const nlohmann::json truth = test::GroundTruth(c.image);
  // A discarded value is what nlohmann::json holds after a parse that failed without throwing.
  ASSERT_FALSE(truth.is_discarded());
  const nlohmann::json& part = truth["partitions"][c.partition];
  const std::string fs = part["fs"];

  VolumeRecord v;
  v.device_path = test::TestDataPath(std::string("fixtures/") + c.image);
  v.start_lba = part["start_lba"];
  v.sector_count = part["sector_count"];
  // Any name other than exFAT or FAT16 is read as FAT32.
  v.fs_kind = fs == "exFAT" ? kFsExfat : fs == "FAT16" ? kFsFat16 : kFsFat32;
  CSectorSource source;
  ASSERT_TRUE(OpenImage(v.device_path, source));
  // The boot sector is the partition's first sector.
  ASSERT_TRUE(ReadSectors(1, source, v.boot_sector.data(), v.start_lba));

  std::string label;
  if (v.fs_kind == kFsExfat) {
    ASSERT_TRUE(ReadExfatVolumeLabel(source, v));
    ASSERT_TRUE(ReadExfatVolume(v, {}));
  } else {
    ASSERT_TRUE(ReadFatVolumeLabel(source, v));
    ASSERT_TRUE(ReadFatVolume(v, {}));
  }
  CloseSource(source);
  EXPECT_EQ(v.label, part["label"].get<std::string>());

  const auto listed = ListByPath(v);
  int files = 0, deleted = 0;
  for (const auto& f : truth["files"]) {
    if (f["partition"] != c.partition) continue;
    const std::string path = f["path"];
    // rfind at position 0 is a starts-with test, so paths under $OrphanFiles are skipped.
    if (path.rfind("$OrphanFiles", 0) == 0) continue;
    SCOPED_TRACE(path);
    auto it = listed.find(Normalise(path));
    ASSERT_NE(it, listed.end()) << "not listed";
    const Listed& l = it->second;
    EXPECT_EQ(l.deleted, f["deleted"].get<bool>());
    EXPECT_EQ(l.dir, f["dir"].get<bool>());
    // Directories are compared only by their flags.
    if (l.dir) continue;
    EXPECT_EQ(l.size, f["size"].get<uint64_t>());
    // An empty file has no data: no LBA that could pass for a file start.
    if (l.size == 0) {
      EXPECT_EQ(GetRecord(v, l.index)->data_lba, 0u);
    }
    // The lost first character of a deleted short name is shown as "!".
    const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    // Only for FAT: exFAT deleted sets keep the full name.
    if (name[0] == '_' && l.deleted && v.fs_kind != kFsExfat) {
      EXPECT_EQ(l.name[0], '!');
    }
    ++(l.deleted ? deleted : files);
    // Content is compared only where the truth has an md5 and the file has bytes.
    if (f["md5"].is_string() && l.size > 0) {
      EXPECT_EQ(ContentMd5(v, *GetRecord(v, l.index)), f["md5"].get<std::string>());
    }
  }
  // At least one live file must have been checked, so a partition that yields no files can't pass.
  EXPECT_GT(files, 0);
}

INSTANTIATE_TEST_SUITE_P(Images, FatExfatFixtureTest,
                         ::testing::Values(Case{"fat16.img", 0}, Case{"fat32.img", 0}, Case{"fat32-wingeom.img", 0},
                                           Case{"exfat.img", 0}, Case{"disk-mbr.img", 0}, Case{"disk-mbr.img", 2},
                                           Case{"disk-mbr.img", 3}, Case{"disk-gpt.img", 1}),
                         [](const auto& param_info) {
                           // "disk-mbr.img", 2 gives "disk_mbr_img_2", since test names allow only
                           // letters, digits and '_'.
                           std::string name = std::string(param_info.param.image) + "_" +
                                              std::to_string(param_info.param.partition);
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
}  // namespace trovium
