// A deep scan of a disk whose partition table and one boot sector were
// zeroed, run through the whole pipeline with the post-scan processing:
// every partition comes back from its boot sector or a backup copy, with the
// files The Sleuth Kit listed before the damage.

#include <gtest/gtest.h>

#include "common/image_scan.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/ground_truth.h"
#include "common/noise_jpeg.h"
#include "content/file_type_table.h"
#include "common/test_support.h"
#include "core/user_prompt.h"
#include "io/sector_source.h"
#include "rebuild/volumes_from_hits.h"
#include "rebuild/post_scan.h"
#include "scan/chunk_order.h"
#include "scan/job_state.h"

namespace trovium {
namespace {

int32_t KindOf(const std::string& fs) {
  if (fs == "NTFS") return kFsNtfs;
  if (fs == "FAT16") return kFsFat16;
  if (fs == "FAT32") return kFsFat32;
  if (fs == "exFAT") return kFsExfat;
  return kFsUnknown;
}

const char* FsName(int32_t kind) {
  switch (kind) {
    case kFsNtfs: return "NTFS";
    case kFsFat16: return "FAT16";
    case kFsFat32: return "FAT32";
    case kFsExfat: return "exFAT";
    default: return "?";
  }
}

struct Listed {
  uint64_t size;
  bool deleted;
  bool dir;
};

// Every record below the root by its "/"-separated path.
std::multimap<std::string, Listed> Paths(const VolumeRecord& v) {
  std::multimap<std::string, Listed> out;
  if (GetRecord(v, kRootIndex) == nullptr) return out;
  std::vector<std::pair<uint32_t, std::string>> stack{{kRootIndex, ""}};
  std::vector<uint8_t> seen(v.file_count, 0);
  while (!stack.empty()) {
    auto [index, prefix] = stack.back();
    stack.pop_back();
    for (uint32_t c : v.files[index].children) {
      const FileRecord* r = GetRecord(v, c);
      if (!r || seen[c]) continue;
      seen[c] = 1;
      out.insert({prefix + r->name, Listed{r->size, r->is_deleted(), r->is_dir()}});
      if (r->is_dir()) stack.push_back({c, prefix + r->name + "/"});
    }
  }
  return out;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The truth's file at its path with its size; a deleted one (whose 8.3 name
// lost its first character) by the rest of its name and its size.
bool Matches(const std::multimap<std::string, Listed>& listed, const nlohmann::json& f) {
  const std::string path = f["path"].get<std::string>();
  const uint64_t size = f["size"].get<uint64_t>();
  if (!f["deleted"].get<bool>()) {
    auto range = listed.equal_range(path);
    for (auto it = range.first; it != range.second; ++it)
      if (!it->second.deleted && !it->second.dir && it->second.size == size) return true;
    return false;
  }
  const std::string base = BaseName(path).substr(1);
  for (const auto& [p, l] : listed) {
    const std::string b = BaseName(p);
    if (l.deleted && !l.dir && l.size == size && !b.empty() && b.substr(1) == base) return true;
  }
  return false;
}

// A deep scan of the damaged disk through the real pipeline, with the
// post-scan hooks of a front end; no mounted volume unless a test gives one.
struct LostPartScan {
  std::string image = test::TestDataPath("fixtures/disk-lostpart.img");
  uint64_t sectors = 0;
  ScriptedPrompt prompt;
  ChunkOrder order;
  HitStore hits;
  FoundFileStore store;
  ScanParameter scan;
  PostScanContext context;

  explicit LostPartScan(int32_t mode = kModeAll, std::string path = {}) {
    if (!path.empty()) image = std::move(path);
    CSectorSource probe;
    EXPECT_TRUE(OpenImage(image, probe));
    sectors = GetSourceSize(probe) / 512;
    CloseSource(probe);
    SetUserPrompt(&prompt);
    test::AimScanAtImage(scan, image, sectors, mode, order, hits);
    context.store = &store;
    context.parse_file_sys = [] { return true; };
    context.mounted_volumes = [](uint64_t, uint64_t) { return std::vector<VolumeRecord>{}; };
  }
  ~LostPartScan() {
    ShutdownDeepScan(scan);
    SetUserPrompt(nullptr);
  }
  bool Run() {
    InstallPostScanHooks(scan, context);
    if (!StartDeepScan(scan)) return false;
    WaitDeepScan(scan);
    return scan.ScanState.load() == kScanFinished;
  }
  // The partition at start as a mounted volume would be listed.
  VolumeRecord Partition(uint64_t start) const {
    CSectorSource source;
    EXPECT_TRUE(OpenImage(image, source));
    std::array<uint8_t, 512> boot{};
    EXPECT_TRUE(ReadSectors(1, source, boot.data(), start));
    VolumeRecord v;
    EXPECT_TRUE(VolumeFromBootSector(source, ByteView(boot.data(), boot.size()), start, v));
    CloseSource(source);
    v.device_path = image;
    return v;
  }
};

std::vector<const VolumeRecord*> At(const std::vector<VolumeRecord>& volumes, uint64_t start) {
  std::vector<const VolumeRecord*> out;
  for (const VolumeRecord& v : volumes)
    if (v.start_lba == start && v.fs_kind != kFsFound) out.push_back(&v);
  return out;
}

size_t CountFiles(const VolumeRecord& v, bool deleted) {
  size_t n = 0;
  for (const auto& [p, l] : Paths(v)) n += !l.dir && l.deleted == deleted;
  return n;
}

TEST(PostScanFixture, LostPartitionsComeBackWithTheirFiles) {
  const nlohmann::json truth = test::GroundTruth("disk-lostpart.img");
  ASSERT_TRUE(truth.is_object());
  LostPartScan run;
  const std::string& image = run.image;
  const FoundFileStore& store = run.store;
  ASSERT_TRUE(run.Run());

  const std::vector<VolumeRecord>& volumes = PostScanVolumes();
  std::printf("%-10s %-6s %-10s %s\n", "start", "fs", "sectors", "files matched/total");
  for (const nlohmann::json& p : truth["partitions"]) {
    const uint64_t start = p["start_lba"].get<uint64_t>();
    SCOPED_TRACE(start);
    const VolumeRecord* v = nullptr;
    for (const VolumeRecord& c : volumes)
      if (c.start_lba == start && c.fs_kind != kFsFound) {
        EXPECT_EQ(v, nullptr) << "the volume at " << start << " appears twice";
        v = &c;
      }
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->fs_kind, KindOf(p["fs"].get<std::string>()));
    EXPECT_EQ(v->device_path, image);
    const std::multimap<std::string, Listed> listed = Paths(*v);
    size_t total = 0, matched = 0;
    for (const nlohmann::json& f : truth["files"]) {
      if (f["partition"].get<size_t>() != p["index"].get<size_t>() || f["dir"].get<bool>()) continue;
      ++total;
      const bool ok = Matches(listed, f);
      matched += ok;
      EXPECT_TRUE(ok) << f["path"].get<std::string>();
    }
    std::printf("%-10llu %-6s %-10llu %zu/%zu\n", static_cast<unsigned long long>(start), FsName(v->fs_kind),
                static_cast<unsigned long long>(v->sector_count), matched, total);
    EXPECT_GT(total, 0u);
  }

  // The image's carved hits all failed their size rules (its JPEG-like
  // files are no JPEGs): "找到的文件" is there, with no file.
  const VolumeRecord* found = nullptr;
  for (const VolumeRecord& c : volumes)
    if (c.fs_kind == kFsFound) found = &c;
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->file_count, kFirstFoundFileIndex);

  // The store holds what the processing made: the views, the found files and the volumes.
  EXPECT_EQ(store.VolumeCount(), kFirstRealVolume + volumes.size() - 1);
  VolumeRecord header;
  ASSERT_TRUE(store.CopyVolumeHeader(kFoundVolumeIndex, header));
  EXPECT_EQ(header.fs_kind, kFsFound);
  EXPECT_EQ(header.label, "找到的文件");
}

// A partition that is mounted and whose boot sector the scan found too
// appears once, as the mounted volume; in mode 2 only its deleted files.
TEST(PostScanFixture, MountedPartitionAppearsOnceAndByMode) {
  constexpr uint64_t kFat16Start = 137216;
  for (int32_t mode : {kModeAll, kModeDeleted}) {
    SCOPED_TRACE(mode);
    LostPartScan run(mode);
    const VolumeRecord mounted = run.Partition(kFat16Start);
    run.context.mounted_volumes = [mounted](uint64_t from, uint64_t to) {
      EXPECT_EQ(from, 0u);
      EXPECT_GT(to, 137216u);
      return std::vector<VolumeRecord>{mounted};
    };
    ASSERT_TRUE(run.Run());
    const std::vector<const VolumeRecord*> views = At(PostScanVolumes(), kFat16Start);
    ASSERT_EQ(views.size(), mode == kModeAll ? 2u : 1u);
    for (const VolumeRecord* v : views) EXPECT_EQ(v->mounted, 1u);
    if (mode == kModeAll) {
      EXPECT_EQ(CountFiles(*views[0], true), 0u);
      EXPECT_EQ(CountFiles(*views[0], false), 11u);
      EXPECT_EQ(CountFiles(*views[1], true), 5u);
    } else {
      EXPECT_EQ(CountFiles(*views[0], false), 0u);
      EXPECT_EQ(CountFiles(*views[0], true), 5u);
    }
    // The other partitions still come from their boot sectors, not mounted
    // (mode 2 reads the free space of a volume, and this disk has none).
    if (mode == kModeAll) {
      ASSERT_EQ(At(PostScanVolumes(), 2048).size(), 1u);
      EXPECT_EQ(At(PostScanVolumes(), 2048)[0]->mounted, 0u);
    }
  }
}

// While scanning, NTFS, FAT32 and exFAT boot sectors make their volumes at
// once; a FAT16 boot sector waits for the post-scan processing.
TEST(PostScanFixture, VolumesWhileScanningFromBootSectorsButNotFat16) {
  LostPartScan run;
  run.scan.hooks.post_scan_processing = [] { return true; };  // the store keeps what the scan added
  ASSERT_TRUE(run.Run());
  std::vector<std::pair<uint64_t, int32_t>> added;
  for (uint32_t i = kFirstRealVolume; i < run.store.VolumeCount(); ++i) {
    VolumeRecord header;
    ASSERT_TRUE(run.store.CopyVolumeHeader(i, header));
    added.emplace_back(header.start_lba, header.fs_kind);
  }
  std::sort(added.begin(), added.end());
  EXPECT_EQ(added, (std::vector<std::pair<uint64_t, int32_t>>{{2048, kFsFat32}, {75776, kFsNtfs}, {110592, kFsExfat}}));
}

// Without "ParseFileSys" no mounted volume is added and the volumes rebuilt
// from boot sectors carry no files. The mounted volume's start stays
// registered, so its boot sector makes no second volume either.
TEST(PostScanFixture, WithoutParseFileSysVolumesCarryNoFiles) {
  LostPartScan run;
  run.context.parse_file_sys = [] { return false; };
  const VolumeRecord mounted = run.Partition(137216);
  run.context.mounted_volumes = [mounted](uint64_t, uint64_t) { return std::vector<VolumeRecord>{mounted}; };
  ASSERT_TRUE(run.Run());
  EXPECT_EQ(run.store.VolumeCount(), kFirstRealVolume + 3);
  EXPECT_TRUE(At(PostScanVolumes(), 137216).empty());
  for (const VolumeRecord& v : PostScanVolumes()) {
    EXPECT_EQ(v.mounted, 0u);
    if (v.fs_kind != kFsFound) {
      EXPECT_NE(GetRecord(v, kRootIndex), nullptr);
      EXPECT_EQ(CountFiles(v, false) + CountFiles(v, true), 0u) << v.start_lba;
    }
  }
}

// Carved files that a volume lists as deleted entries are shown once, under
// the entry: a JPEG deleted as "gone.jpg" and one deleted as "gone.dat" (its
// name gives another type) leave no nameless carve behind; the JPEG of an
// existing file is carved again unless duplicates are removed.
TEST(PostScanFixture, CarvesOfListedFilesAreShownOnceUnderTheirEntries) {
  for (const char* tool : {"mkfs.fat", "mcopy", "mdel"}) ASSERT_TRUE(test::RequireTool(tool));
  test::TempDir dir;
  const std::string img = dir.File("v.img");
  auto shell = [](const std::string& c) { return std::system((c + " >/dev/null 2>&1").c_str()) == 0; };
  ASSERT_TRUE(shell("mkfs.fat -F 16 -s 4 -n CARVES -C " + img + " 40960"));
  std::mt19937 rng(20);
  for (const char* name : {"keep.jpg", "gone.jpg", "gone.dat"})
    ASSERT_TRUE(test::WriteFile(dir.File(name), test::NoiseJpeg(rng, 6000)));
  const std::string m = "MTOOLS_SKIP_CHECK=1 ";
  // Duplicates are looked for only among volumes of 12 records or more.
  for (int i = 0; i < 8; ++i) {
    const std::string note = dir.File("note" + std::to_string(i) + ".txt");
    ASSERT_TRUE(test::WriteFile(note, std::vector<uint8_t>(100, 'n')));
    ASSERT_TRUE(shell(m + "mcopy -i " + img + " " + note + " ::/"));
  }

  ASSERT_TRUE(shell(m + "mcopy -i " + img + " " + dir.File("keep.jpg") + " " + dir.File("gone.jpg") + " " +
                    dir.File("gone.dat") + " ::/"));
  ASSERT_TRUE(shell(m + "mdel -i " + img + " ::/gone.jpg ::/gone.dat"));
  for (bool remove_duplicates : {false, true}) {
    SCOPED_TRACE(remove_duplicates);
    LostPartScan run(kModeAll, img);
    run.scan.settings.RemoveDuplicateFiles = remove_duplicates ? 1 : 0;
    ASSERT_TRUE(run.Run());
    std::map<std::string, const FileRecord*> entries;
    const VolumeRecord* found = nullptr;
    for (const VolumeRecord& v : PostScanVolumes()) {
      if (v.fs_kind == kFsFound) found = &v;
      if (v.fs_kind != kFsFat16) continue;
      for (uint32_t i = kRootIndex + 1; i < v.file_count; ++i)
        if (const FileRecord* r = GetRecord(v, i)) entries[r->name.substr(1)] = r;
    }
    ASSERT_NE(found, nullptr);
    ASSERT_TRUE(entries.count("eep.jpg") && entries.count("one.jpg") && entries.count("one.dat"));
    EXPECT_TRUE(entries["one.jpg"]->is_deleted());
    EXPECT_NE(entries["one.dat"]->type_code, kFileTypeJpg);
    std::map<uint64_t, std::string> carved;
    for (uint32_t i = kFirstFoundFileIndex; i < found->file_count; ++i)
      if (const FileRecord* r = GetRecord(*found, i)) carved[r->data_lba] = r->name;
    EXPECT_EQ(carved.count(entries["one.jpg"]->data_lba), 0u);
    EXPECT_EQ(carved.count(entries["one.dat"]->data_lba), 0u);
    EXPECT_EQ(carved.count(entries["eep.jpg"]->data_lba), remove_duplicates ? 0u : 1u);
  }
}

}  // namespace
}  // namespace trovium
