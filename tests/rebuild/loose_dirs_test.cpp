// Geometry from loose FAT and exFAT directory hits, the directory trees built
// from them, and the cases that went wrong before: a cluster size of 256
// sectors, a ".." cycle, clusters off the device, positions beyond 2 TiB.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/sector_builder.h"
#include "common/test_support.h"
#include "fs/record_bytes.h"
#include "rebuild/loose_exfat_dirs.h"
#include "rebuild/loose_fat_dirs.h"

namespace trovium {
namespace {

using test::Put16;
using test::Put32;
using test::Put64;

ScanHit DotHit(uint64_t lba, uint32_t dot, uint32_t dotdot = 0) {
  return {StructKind::kFatDirEntry, 0, lba, uint64_t{dot} | (uint64_t{dotdot} << 32)};
}

// A sparse image file written at chosen sectors.
class SparseImage {
 public:
  SparseImage(const test::TempDir& dir, uint64_t sectors) : path_(dir.File("image.img")) {
    fd_ = ::open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::ftruncate(fd_, static_cast<off_t>(sectors * kSectorBytes)), 0);
  }
  ~SparseImage() { ::close(fd_); }
  void Write(uint64_t lba, const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(lba * kSectorBytes)),
              static_cast<ssize_t>(bytes.size()));
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

std::vector<uint8_t> Content(size_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 131 + seed * 17 + i / 509);
  return b;
}

const FileRecord* Child(const VolumeRecord& v, uint32_t dir, const std::string& name) {
  for (uint32_t c : GetRecord(v, dir)->children)
    if (GetRecord(v, c)->name == name) return GetRecord(v, c);
  return nullptr;
}

// ---- FAT -------------------------------------------------------------------

TEST(FatGeometryVotes, PairsOfNeighbouringDirectoryHits) {
  struct Case {
    const char* what;
    std::vector<ScanHit> hits;
    std::vector<FatGeometryCandidate> want;
  };
  const uint64_t far = 5'000'000'000;  // beyond 2 TiB
  const Case cases[] = {
      {"64 sectors apart, clusters 8 apart", {DotHit(5000, 10), DotHit(5064, 18)}, {{5000 - 8 * 8, 8, 1}}},
      {"256 sectors per cluster taken as 8", {DotHit(10000, 10), DotHit(10256, 11)}, {{10000 - 8 * 8, 8, 1}}},
      {"clusters falling", {DotHit(5000, 18), DotHit(5064, 10)}, {}},
      {"own cluster below 2", {DotHit(5000, 1), DotHit(5064, 9)}, {}},
      {"distance no multiple of the cluster gap", {DotHit(5000, 10), DotHit(5065, 18)}, {}},
      {"data base not positive", {DotHit(100, 1000), DotHit(108, 1001)}, {}},
      {"a root-directory hit has no cluster", {{StructKind::kFatRootDirEntry, 0, 5000, 10}, DotHit(5064, 18)}, {}},
      {"votes gather per base, in order of first vote",
       {DotHit(9000, 3), DotHit(9004, 4), DotHit(9012, 6), DotHit(20000, 7), DotHit(20001, 8)},
       {{8996, 4, 2}, {9012 - 8 * 4, 8, 1}, {20000 - 5, 1, 1}}},
      {"beyond 2 TiB", {DotHit(far, 100), DotHit(far + 32, 104)}, {{far - 8 * 98, 8, 1}}},
  };
  for (const Case& c : cases) {
    const auto got = FatGeometryVotes(c.hits);
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].data_base, c.want[i].data_base) << c.what;
      EXPECT_EQ(got[i].sectors_per_cluster, c.want[i].sectors_per_cluster) << c.what;
      EXPECT_EQ(got[i].votes, c.want[i].votes) << c.what;
    }
  }
}

// Loose FAT directories on an image: data base 2048, 4 sectors per cluster.
class LooseFatImage {
 public:
  static constexpr uint64_t kBase = 2048;
  static constexpr uint32_t kSpc = 4;

  explicit LooseFatImage(const test::TempDir& dir) : image_(dir, 8192) {}

  uint64_t Lba(uint32_t cluster) const { return kBase + uint64_t{cluster - 2} * kSpc; }

  // A directory cluster: "." and "..", then short entries (name, attribute, cluster, size).
  struct Entry {
    const char* name11;
    uint8_t attr;
    uint32_t cluster;
    uint32_t size;
  };
  void Directory(uint32_t dot, uint32_t dotdot, const std::vector<Entry>& entries) {
    std::vector<uint8_t> c(kSpc * kSectorBytes, 0);
    auto put = [&](size_t slot, const char* name11, uint8_t attr, uint32_t cluster, uint32_t size) {
      uint8_t* e = c.data() + 32 * slot;
      std::memcpy(e, name11, 11);
      e[11] = attr;
      Put16(e + 20, static_cast<uint16_t>(cluster >> 16));
      Put16(e + 26, static_cast<uint16_t>(cluster));
      Put32(e + 28, size);
    };
    put(0, ".          ", 0x10, dot, 0);
    put(1, "..         ", 0x10, dotdot, 0);
    for (size_t i = 0; i < entries.size(); ++i)
      put(2 + i, entries[i].name11, entries[i].attr, entries[i].cluster, entries[i].size);
    image_.Write(Lba(dot), c);
    hits_.push_back(DotHit(Lba(dot), dot, dotdot));
  }
  void Data(uint32_t cluster, const std::vector<uint8_t>& bytes) { image_.Write(Lba(cluster), bytes); }

  std::vector<VolumeRecord> Build(const std::vector<uint64_t>& read_before = {}) {
    CSectorSource source;
    EXPECT_TRUE(OpenImage(image_.path(), source));
    std::vector<VolumeRecord> out;
    BuildFatDirVolumes(nullptr, source, image_.path(), hits_, nullptr, out, read_before);
    return out;
  }

 private:
  SparseImage image_;
  std::vector<ScanHit> hits_;  // in LBA order: directories are written in rising clusters
};

TEST(LooseFatDirs, ThreeSurvivingTreesBecomeDir01ToDir03) {
  test::TempDir dir;
  LooseFatImage img(dir);
  const auto a = Content(3000, 1);
  img.Directory(3, 0, {{"SUB        ", 0x10, 4, 0}, {"A       TXT", 0x20, 20, 3000}});
  img.Directory(4, 3, {{"S       TXT", 0x20, 22, 10}});
  img.Directory(6, 0, {{"B       TXT", 0x20, 23, 10}, {"FAR     BIN", 0x20, 0x0FFFFFF0, 600}});
  img.Directory(8, 0, {{"C       TXT", 0x20, 24, 10}});
  img.Data(20, a);
  const std::vector<VolumeRecord> out = img.Build();
  ASSERT_EQ(out.size(), 1u);
  const VolumeRecord& v = out[0];
  EXPECT_EQ(v.fs_kind, kFsFatDir);
  EXPECT_EQ(v.start_lba, LooseFatImage::kBase);
  EXPECT_EQ(v.boot_sector[13], LooseFatImage::kSpc);

  const FileRecord* d1 = Child(v, kRootIndex, "Dir01");
  const FileRecord* d2 = Child(v, kRootIndex, "Dir02");
  const FileRecord* d3 = Child(v, kRootIndex, "Dir03");
  ASSERT_TRUE(d1 && d2 && d3);
  EXPECT_EQ(Child(v, kRootIndex, "Dir04"), nullptr);
  for (const FileRecord* d : {d1, d2, d3}) EXPECT_EQ(d->state(), kStateDir);
  const FileRecord* sub = Child(v, d1->index, "SUB");
  ASSERT_NE(sub, nullptr);
  EXPECT_NE(Child(v, sub->index, "S.TXT"), nullptr);
  EXPECT_NE(Child(v, d2->index, "B.TXT"), nullptr);
  EXPECT_NE(Child(v, d3->index, "C.TXT"), nullptr);

  // A file is read contiguously from its first cluster.
  const FileRecord* fa = Child(v, d1->index, "A.TXT");
  ASSERT_NE(fa, nullptr);
  EXPECT_EQ(fa->data_lba, img.Lba(20));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadRecordBytes(v, *fa, 0, fa->size, bytes));
  EXPECT_EQ(bytes, a);
  // A cluster number past the device's end never becomes an LBA.
  const FileRecord* far = Child(v, d2->index, "FAR.BIN");
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(far->data_lba, 0u);
  EXPECT_FALSE(ReadRecordBytes(v, *far, 0, far->size, bytes));
}

TEST(LooseFatDirs, DirectoriesTheFatReaderReadAreLeftOut) {
  test::TempDir dir;
  LooseFatImage img(dir);
  img.Directory(3, 0, {{"SUB        ", 0x10, 4, 0}});
  img.Directory(4, 3, {{"S       TXT", 0x20, 22, 10}});
  img.Directory(6, 0, {{"B       TXT", 0x20, 23, 10}});
  img.Directory(8, 0, {{"C       TXT", 0x20, 24, 10}});
  // Tree B belongs to a volume read whole: the others keep their numbers in order.
  std::vector<VolumeRecord> out = img.Build({img.Lba(6)});
  ASSERT_EQ(out.size(), 1u);
  const FileRecord* d2 = Child(out[0], kRootIndex, "Dir02");
  ASSERT_NE(d2, nullptr);
  EXPECT_NE(Child(out[0], d2->index, "C.TXT"), nullptr);
  EXPECT_EQ(Child(out[0], kRootIndex, "Dir03"), nullptr);
  // All of them read already: no volume at all.
  EXPECT_TRUE(img.Build({img.Lba(3), img.Lba(4), img.Lba(6), img.Lba(8)}).empty());
}

TEST(LooseFatDirs, ClimbingDotDotEndsOnACycle) {
  test::TempDir dir;
  LooseFatImage img(dir);
  // X's ".." is Y and Y's ".." is X; each names the other as a subdirectory.
  img.Directory(10, 11, {{"Y          ", 0x10, 11, 0}, {"X       TXT", 0x20, 30, 5}});
  img.Directory(11, 10, {{"X          ", 0x10, 10, 0}, {"Y       TXT", 0x20, 31, 5}});
  const std::vector<VolumeRecord> out = img.Build();
  ASSERT_EQ(out.size(), 1u);
  const VolumeRecord& v = out[0];
  // The climb from X stops at Y, whose ".." leads back to X; Y's tree holds
  // X, whose own "Y" entry is not read again.
  const FileRecord* top = Child(v, kRootIndex, "Dir01");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->data_lba, img.Lba(11));
  EXPECT_NE(Child(v, top->index, "Y.TXT"), nullptr);
  const FileRecord* x = Child(v, top->index, "X");
  ASSERT_NE(x, nullptr);
  EXPECT_NE(Child(v, x->index, "X.TXT"), nullptr);
  EXPECT_EQ(Child(v, kRootIndex, "Dir02"), nullptr);
}

// ---- exFAT -----------------------------------------------------------------

std::vector<ScanHit> RunHits(const std::vector<uint64_t>& starts, uint64_t sectors_each = 1) {
  std::vector<ScanHit> hits;
  for (uint64_t s : starts)
    for (uint64_t k = 0; k < sectors_each; ++k) hits.push_back({StructKind::kExfatDirEntry, 0, s + k, 0});
  return hits;
}

TEST(LooseExfatDirs, RunsClusterSizeAndAlignment) {
  const uint64_t far = 5'000'000'000;  // beyond 2 TiB
  std::vector<uint64_t> starts;
  for (uint64_t k = 0; k < 20; ++k) starts.push_back(far + 64 * k + (k % 3) * 8);
  const auto runs = ExfatDirRuns(RunHits(starts, 2));
  ASSERT_EQ(runs.size(), 20u);
  EXPECT_EQ(runs[19].first_lba, starts[19]);
  EXPECT_EQ(runs[19].sector_count, 2u);
  EXPECT_EQ(ExfatDirClusterSectors(runs), 8u);
  EXPECT_EQ(AlignedExfatDirRuns(runs, 8).size(), 20u);

  // Nineteen runs give nothing.
  const std::vector<SectorRun> nineteen(runs.begin(), runs.begin() + 19);
  EXPECT_EQ(ExfatDirClusterSectors(nineteen), 0u);

  // Runs off the cluster grid: more than 20 % of them leave no aligned set.
  std::vector<SectorRun> mixed = runs;
  for (size_t k = 0; k < 5; ++k) mixed[2 * k + 1].first_lba += 3;
  EXPECT_TRUE(AlignedExfatDirRuns(mixed, 8).empty());
  mixed[1].first_lba -= 3;  // four off the grid: 16 of 20 is not more than 80 %
  EXPECT_TRUE(AlignedExfatDirRuns(mixed, 8).empty());
  mixed[3].first_lba -= 3;  // 17 of 20
  EXPECT_EQ(AlignedExfatDirRuns(mixed, 8).size(), 17u);
}

// One exFAT entry set at slot `slot` of dir.
size_t PutSet(std::vector<uint8_t>& dir, size_t slot, char name, bool is_dir, uint32_t first, uint64_t length) {
  uint8_t* f = dir.data() + 32 * slot;
  f[0] = 0x85;
  f[1] = 2;
  f[4] = is_dir ? 0x10 : 0x20;
  uint8_t* s = f + 32;
  s[0] = 0xC0;
  s[1] = 0x03;  // allocation possible, no FAT chain
  s[3] = 1;
  Put64(s + 8, length);
  Put32(s + 20, first);
  Put64(s + 24, length);
  uint8_t* n = f + 64;
  n[0] = 0xC1;
  n[2] = static_cast<uint8_t>(name);
  return slot + 3;
}

// A chain of 21 directories beyond 2 TiB, each holding the next one and a
// file: the heap, the tree and the files' bytes come out in 64 bits.
TEST(LooseExfatDirs, VolumeBeyond2TiB) {
  test::TempDir dir;
  constexpr uint64_t kSpc = 8;
  const uint64_t heap = (uint64_t{1} << 32) + 4096;
  constexpr uint32_t kDirs = 21;
  SparseImage image(dir, heap + 4096);
  std::vector<ScanHit> hits;
  for (uint32_t k = 0; k < kDirs; ++k) {
    std::vector<uint8_t> d(kSpc * kSectorBytes, 0);
    size_t slot = 0;
    if (k + 1 < kDirs) slot = PutSet(d, slot, 'Z', true, 10 + k + 1, kSpc * kSectorBytes);
    slot = PutSet(d, slot, static_cast<char>('a' + k), false, 100 + k, 700 + k);
    if (k + 1 == kDirs) PutSet(d, slot, '!', false, 0xFFFFFFF0, 600);  // past the device's end
    const uint64_t lba = heap + (10 + k - 2) * kSpc;
    image.Write(lba, d);
    image.Write(heap + (100 + k - 2) * kSpc, Content(700 + k, static_cast<uint8_t>(k)));
    hits.push_back({StructKind::kExfatDirEntry, 0, lba, 0});
  }
  CSectorSource source;
  ASSERT_TRUE(OpenImage(image.path(), source));

  // Without the first run only 20 are left; without two, 19 give nothing.
  std::vector<VolumeRecord> out;
  EXPECT_FALSE(BuildExfatDirVolume(source, nullptr, image.path(), std::span(hits).subspan(2), nullptr, out));
  EXPECT_TRUE(out.empty());

  ASSERT_TRUE(BuildExfatDirVolume(source, nullptr, image.path(), hits, nullptr, out));
  ASSERT_EQ(out.size(), 1u);
  const VolumeRecord& v = out[0];
  EXPECT_EQ(v.fs_kind, kFsExfatDir);
  EXPECT_EQ(ExfatDirVolumeHeapLba(v), heap);
  EXPECT_EQ(v.boot_sector[109], 3u);
  // A second build over the same heap is refused.
  EXPECT_FALSE(BuildExfatDirVolume(source, nullptr, image.path(), hits, nullptr, out));
  EXPECT_EQ(out.size(), 1u);

  uint32_t at = kRootIndex;
  for (uint32_t k = 0; k < kDirs; ++k) {
    const FileRecord* f = Child(v, at, std::string(1, static_cast<char>('a' + k)));
    ASSERT_NE(f, nullptr) << k;
    EXPECT_EQ(f->data_lba, heap + (100 + k - 2) * kSpc);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadRecordBytes(v, *f, 0, f->size, bytes));
    EXPECT_EQ(bytes, Content(700 + k, static_cast<uint8_t>(k))) << k;
    if (k + 1 == kDirs) {
      // A cluster number past the device's end never becomes an LBA.
      const FileRecord* far = Child(v, at, "!");
      ASSERT_NE(far, nullptr);
      EXPECT_EQ(far->data_lba, 0u);
      EXPECT_FALSE(ReadRecordBytes(v, *far, 0, far->size, bytes));
    } else {
      const FileRecord* d = Child(v, at, "Z");
      ASSERT_NE(d, nullptr) << k;
      at = d->index;
    }
  }
}

}  // namespace
}  // namespace trovium
