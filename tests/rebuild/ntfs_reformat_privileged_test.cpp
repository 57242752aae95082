// A populated NTFS volume quick-formatted again (mkntfs -Q, with the same and
// with another cluster size) is deep-scanned through the scan pipeline; the
// old volume is rebuilt from the file records the format left, and its files
// are read back and compared by MD5 with what was written. Only files whose
// record and data the new format left alone are expected back; which those
// are, The Sleuth Kit (fiwalk) tells from the populated image. The images are made at
// run time by tests/data/ntfs-reformat.sh (mkntfs and ntfs-3g: needs FUSE).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "core/md5.h"
#include "core/notifier.h"
#include "core/user_prompt.h"
#include "fs/ntfs_geometry.h"
#include "fs/record_bytes.h"
#include "rebuild/ntfs_from_records.h"
#include "rebuild/scan_link.h"
#include "scan/scan_pipeline.h"

namespace trovium {
namespace {

constexpr uint64_t kOldClusterBytes = 4096;  // what ntfs-reformat.sh formats first with

struct Original {
  uint64_t size = 0;
  std::string md5;
};

std::map<std::string, Original> ReadManifest(const std::string& path) {
  std::map<std::string, Original> out;
  std::istringstream in(std::string(reinterpret_cast<const char*>(test::ReadFile(path).data()),
                                    test::ReadFile(path).size()));
  for (std::string line; std::getline(in, line);) {
    const size_t a = line.find('\t');
    const size_t b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    out[line.substr(0, a)] = {std::stoull(line.substr(a + 1, b - a - 1)), line.substr(b + 1)};
  }
  return out;
}

// One file as fiwalk (The Sleuth Kit) describes it: where its bytes lie in
// the image (file offset, image offset, length), resident data left out.
struct ByteRun {
  uint64_t file_offset = 0;
  uint64_t img_offset = 0;
  uint64_t length = 0;
};
struct WalkedFile {
  uint64_t inode = 0;
  std::vector<ByteRun> runs;
};

uint64_t XmlNumber(const std::string& line, const std::string& attribute) {
  const size_t at = line.find(attribute + "='");
  return at == std::string::npos ? 0 : std::stoull(line.substr(at + attribute.size() + 2));
}

std::map<std::string, WalkedFile> FiwalkFiles(const std::string& image) {
  const test::CommandResult r = test::RunCommand("fiwalk -x '" + image + "' 2>/dev/null");
  std::map<std::string, WalkedFile> out;
  std::istringstream in(r.out);
  std::string name;
  WalkedFile file;
  bool in_parent = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find("<fileobject>") != std::string::npos) {
      name.clear();
      file = WalkedFile{};
    } else if (line.find("<parent_object>") != std::string::npos) {
      in_parent = true;
    } else if (line.find("</parent_object>") != std::string::npos) {
      in_parent = false;
    } else if (const size_t f = line.find("<filename>"); f != std::string::npos) {
      name = line.substr(f + 10, line.find("</filename>") - f - 10);
    } else if (const size_t i = line.find("<inode>"); i != std::string::npos && !in_parent) {
      file.inode = std::stoull(line.substr(i + 7));
    } else if (line.find("<byte_run ") != std::string::npos && line.find("resident") == std::string::npos) {
      file.runs.push_back({XmlNumber(line, "file_offset"), XmlNumber(line, "img_offset"), XmlNumber(line, "len")});
    } else if (line.find("</fileobject>") != std::string::npos && !name.empty()) {
      out[name] = file;
    }
  }
  return out;
}

// The image offset of a file offset, through its runs; UINT64_MAX when none holds it.
uint64_t ImageOffset(const std::vector<ByteRun>& runs, uint64_t offset) {
  for (const ByteRun& r : runs)
    if (offset >= r.file_offset && offset - r.file_offset < r.length) return r.img_offset + (offset - r.file_offset);
  return UINT64_MAX;
}

bool SameBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint64_t offset, uint64_t length) {
  return offset + length <= a.size() && offset + length <= b.size() &&
         std::equal(a.begin() + static_cast<long>(offset), a.begin() + static_cast<long>(offset + length),
                    b.begin() + static_cast<long>(offset));
}

// The rebuilt volumes' files: path below the root -> size and MD5 of their
// bytes (empty when they could not be read whole).
struct Rebuilt {
  uint64_t size = 0;
  std::string md5;
};
std::map<std::string, Rebuilt> RebuiltFiles(const std::vector<VolumeRecord>& volumes, CSectorSource& source) {
  std::map<std::string, Rebuilt> out;
  for (const VolumeRecord& v : volumes) {
    for (uint32_t i = 0; i < v.file_count; ++i) {
      const FileRecord* r = GetRecord(v, i);
      if (!r || r->is_dir()) continue;
      std::string path;
      for (uint32_t step : PathToRoot(v, i)) {
        if (step == kRootIndex) break;
        const FileRecord* part = GetRecord(v, step);
        path = part->name + (path.empty() ? "" : "/" + path);
      }
      std::vector<uint8_t> bytes;
      out[path].size = r->size;
      if (!ReadRecordBytes(v, *r, source, 0, r->size, bytes) || bytes.size() != r->size) continue;
      std::string md5 = Md5Hex(bytes.data(), bytes.size());
      for (char& c : md5) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out[path].md5 = md5;
    }
  }
  return out;
}

struct Figures {
  size_t eligible = 0;  // old files whose record and data the format left
  size_t found = 0;     // of those, listed by a rebuilt volume under their path
  size_t intact = 0;    // listed and readable with their old size
  size_t identical = 0; // MD5 as written
};

TEST(NtfsReformatPrivileged, OldFilesComeBackFromTheirScatteredRecords) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to write the volume through ntfs-3g (FUSE)";
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
  for (const char* tool : {"mkntfs", "ntfs-3g", "python3", "fiwalk"}) ASSERT_TRUE(test::RequireTool(tool));

  test::TempDir dir;
  const test::CommandResult made =
      test::RunCommand("sh '" TROVIUM_SOURCE_TESTDATA_DIR "/ntfs-reformat.sh' '" + dir.path() + "' 2>&1");
  ASSERT_EQ(made.exit_code, 0) << made.out;
  const std::map<std::string, Original> manifest = ReadManifest(dir.File("manifest.txt"));
  ASSERT_GT(manifest.size(), 300u);

  // Where each old file's record and data lay, from the populated image.
  const std::string populated = dir.File("populated.img");
  const std::vector<uint8_t> before = test::ReadFile(populated);
  const std::map<std::string, WalkedFile> walked = FiwalkFiles(populated);
  ASSERT_TRUE(walked.count("$MFT"));
  const std::vector<ByteRun>& mft = walked.at("$MFT").runs;
  struct Place {
    uint64_t record_offset = 0;
    std::vector<ByteRun> runs;
  };
  std::map<std::string, Place> places;
  for (const auto& [path, original] : manifest) {
    const auto it = walked.find(path);
    ASSERT_NE(it, walked.end()) << path;
    places[path] = {ImageOffset(mft, it->second.inode * kNtfsRecordBytes), it->second.runs};
  }

  for (const char* name : {"same.img", "other.img"}) {
    SCOPED_TRACE(name);
    const std::string image = dir.File(name);
    const std::vector<uint8_t> after = test::ReadFile(image);
    ASSERT_EQ(after.size(), before.size());

    ChunkOrder order;
    HitStore hits;
    ScriptedPrompt prompt;
    RecordingNotifier window;
    SetUserPrompt(&prompt);
    {
      ScanParameter scan;
      scan.source.location.device_path = image;
      scan.source.location.display_name = image;
      scan.source.location.sector_count = after.size() / kSectorBytes;
      scan.source.device_sectors = after.size() / kSectorBytes;
      scan.settings = DefaultScanSettings(scan.source, kModeAll);
      scan.order = &order;
      scan.hits = &hits;
      scan.notifier = &window;
      scan.post_scan_delay_ms = 0;
      InstallRebuildHooks(scan.hooks);
      ASSERT_TRUE(StartDeepScan(scan));
      WaitDeepScan(scan);
    }
    SetUserPrompt(nullptr);

    HitList all{MemAllocator<ScanHit>(kTagCollectedHits)};
    CollectHits(hits, all, false, false);
    CSectorSource source;
    ASSERT_TRUE(OpenImage(image, source));
    std::vector<VolumeRecord> volumes;
    RebuildNtfsFromFileRecords(image, volumes, source, std::span<const ScanHit>(all.data(), all.size()), &hits, nullptr);
    ASSERT_FALSE(volumes.empty());
    const std::map<std::string, Rebuilt> rebuilt = RebuiltFiles(volumes, source);

    Figures f;
    for (const auto& [path, original] : manifest) {
      const Place& p = places.at(path);
      bool untouched = SameBytes(before, after, p.record_offset, kNtfsRecordBytes);
      for (const ByteRun& r : p.runs) untouched = untouched && SameBytes(before, after, r.img_offset, r.length);
      if (!untouched) continue;
      ++f.eligible;
      const auto it = rebuilt.find(path);
      if (it == rebuilt.end()) continue;
      ++f.found;
      f.intact += it->second.size == original.size && !it->second.md5.empty();
      f.identical += it->second.md5 == original.md5;
    }
    std::printf("%s: %zu old files, %zu untouched by the format, %zu found, %zu intact, %zu identical; %zu volumes\n",
                name, manifest.size(), f.eligible, f.found, f.intact, f.identical, volumes.size());
    EXPECT_GT(f.eligible, manifest.size() / 2);
    EXPECT_GE(f.identical * 100, f.eligible * 95);
    EXPECT_EQ(volumes.front().start_lba, 0u);
    EXPECT_EQ(volumes.front().boot_sector[13], kOldClusterBytes / kSectorBytes);
    ReleaseHitStore(hits);
  }
}

}  // namespace
}  // namespace trovium
