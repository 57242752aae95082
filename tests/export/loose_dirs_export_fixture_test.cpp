// Volumes rebuilt from loose directories go through the store and the export
// like any other: the files of a formatted-over FAT32 and exFAT image,
// exported from their FatDir and ExfatDir volumes, hold the bytes written.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <vector>
#include <sstream>

#include "common/test_support.h"
#include "core/md5.h"
#include "export/export_test_support.h"
#include "rebuild/deep_scan_hits.h"
#include "rebuild/loose_exfat_dirs.h"
#include "rebuild/loose_fat_dirs.h"

namespace trovium {
namespace {

namespace fs = std::filesystem;

// Path -> lower-case MD5 from a "md5 size path" manifest.
std::map<std::string, std::string> Manifest(const std::string& name) {
  // A missing manifest yields an empty map, so every file is skipped and the count check fails.
  std::map<std::string, std::string> out;
  std::ifstream in(std::string(TROVIUM_SOURCE_TESTDATA_DIR) + "/" + name);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string md5, size, path;
    fields >> md5 >> size;
    // The path is the rest of the line after the whitespace, so a path containing spaces stays
    // whole; the size field is read and dropped.
    std::getline(fields >> std::ws, path);
    // If a path appears twice, the later line's MD5 wins.
    out[path] = md5;
  }
  return out;
}

struct Case {
  const char* image;
  const char* manifest;
  int32_t fs_kind;
  std::vector<std::pair<std::string, std::string>> top;  // exported top folder -> written one ("" : files of the root)
  // How many exported files must map onto a manifest entry.
  size_t expected;
};

class LooseDirsExport : public ::testing::TestWithParam<Case> {};

TEST_P(LooseDirsExport, RebuiltFilesExportWithTheirBytes) {
  const Case& c = GetParam();
  const std::string image = test::TestDataPath(c.image);
  const std::vector<ScanHit> hits = test::DeepScanHits(image);
  std::vector<VolumeRecord> volumes;
  {
    CSectorSource source;
    ASSERT_TRUE(OpenImage(image, source));
    if (c.fs_kind == kFsFatDir) BuildFatDirVolumes(nullptr, source, image, hits, nullptr, volumes);
    else ASSERT_TRUE(BuildExfatDirVolume(source, nullptr, image, hits, nullptr, volumes));
  }
  // Both builders must yield exactly one volume of the expected kind; this also covers the FAT
  // builder, whose result is not checked.
  ASSERT_EQ(volumes.size(), 1u);
  ASSERT_EQ(volumes[0].fs_kind, c.fs_kind);

  FoundFileStore store;
  LoadListing(store, std::move(volumes), ListingView::kAll, image);
  test::CheckAllFiles(store);
  test::TempDir tmp;
  const std::string out = tmp.File("out");
  fs::create_directory(out);
  auto job = test::MakeJob(store, image, out);
  ASSERT_TRUE(test::RunExport(job));

  const auto written = Manifest(c.manifest);
  size_t found = 0, identical = 0;
  for (const auto& e : fs::recursive_directory_iterator(job->export_root)) {
    if (!e.is_regular_file()) continue;
    // Below the volume's own folder.
    fs::path rel = fs::relative(e.path(), job->export_root);
    // Drops the volume's own folder: root/Vol/Dir01/x.txt becomes Dir01/x.txt.
    rel = rel.lexically_relative(*rel.begin());
    const std::string first = rel.begin()->string();
    std::string original;
    // FAT: Dir01/s/x maps to Alpha/s/x, and substr keeps the leading '/'. exFAT: rel is tried
    // under Tree1, Tree2 and Tree3, and the last one present in the manifest wins.
    for (const auto& [exported, orig] : c.top) {
      if (exported.empty() && written.count(orig + "/" + rel.string())) original = orig + "/" + rel.string();
      else if (!exported.empty() && exported == first) original = orig + rel.string().substr(first.size());
    }
    auto w = written.find(original);
    // Files that match no manifest path are not counted.
    if (w == written.end()) continue;  // report files and the like
    ++found;
    const auto bytes = test::ReadFile(e.path().string());
    std::string md5 = Md5Hex(bytes.data(), bytes.size());
    // Lower-cased so it compares equal to the manifest's lower-case MD5s.
    for (char& ch : md5) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (md5 == w->second) ++identical;
    else ADD_FAILURE() << "bytes differ: " << rel;
  }
  std::printf("%s exported: found %zu, identical %zu\n", c.image, found, identical);
  // The expected counts are 8 for the FAT32 image and 24 for the exFAT image.
  EXPECT_EQ(found, c.expected);
  EXPECT_EQ(identical, found);
}

INSTANTIATE_TEST_SUITE_P(
    Images, LooseDirsExport,
    ::testing::Values(Case{"fat-reformat-c4k.img", "fat-reformat.md5.txt", kFsFatDir,
                           {{"Dir01", "Alpha"}, {"Dir02", "Delta"}, {"Dir03", "Zeta"}}, 8},
                      Case{"exfat-reformat.img", "exfat-reformat.md5.txt", kFsExfatDir,
                           {{"", "Tree1"}, {"", "Tree2"}, {"", "Tree3"}}, 24}));

}  // namespace
}  // namespace trovium
