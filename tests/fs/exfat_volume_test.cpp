// exFAT reader behaviour on small volumes built byte by byte: entry sets,
// loops between directories, chains, damaged lengths and 64-bit geometry.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/sector_builder.h"
#include "common/test_support.h"
#include "fs/exfat_dir.h"
#include "fs/exfat_volume.h"
#include "fs/record_bytes.h"
#include "fs/record_names.h"

namespace trovium {
namespace {

using test::Put32;
using test::Put64;

// A volume of 64 sectors: FAT at 24 (one sector), heap at 32, 32 clusters of
// one sector; root at clusters 2 and 20, allocation bitmap at cluster 3.
struct TinyExfat {
  // 64 zeroed sectors of 512 bytes.
  std::vector<uint8_t> image = std::vector<uint8_t>(64 * 512, 0);
  // Next free 32-byte slot of the root; the constructor takes slot 0 for the bitmap entry.
  int root_slot = 0;
  TinyExfat() {
    uint8_t* b = image.data();
    b[0] = 0xEB; b[1] = 0x76; b[2] = 0x90;
    std::memcpy(b + 3, "EXFAT   ", 8);
    // exFAT boot fields: volume length 64, FAT offset 24, FAT length 1, heap offset 32, cluster
    // count 32, root cluster 2.
    Put64(b + 72, 64);
    Put32(b + 80, 24);
    Put32(b + 84, 1);
    Put32(b + 88, 32);
    Put32(b + 92, 32);
    Put32(b + 96, 2);
    // Shift 9 gives 512-byte sectors and shift 0 one sector per cluster; there is one FAT.
    b[108] = 9; b[109] = 0; b[110] = 1;
    // Root chain 2 -> 20 -> end; the bitmap is the single cluster 3.
    SetFat(2, 20);
    SetFat(20, 0xFFFFFFFF);
    SetFat(3, 0xFFFFFFFF);
    Allocate(2);
    Allocate(20);
    Allocate(3);
    // Allocation bitmap entry: first cluster 3, length 4 bytes, one bit for each of the 32
    // clusters.
    uint8_t* e = Slot(2, root_slot++);
    e[0] = 0x81;
    Put32(e + 20, 3);
    Put64(e + 24, 4);
  }
  // Cluster 2 is the heap's first sector, so cluster 20 is at LBA 50.
  static uint64_t Lba(uint32_t c) { return 32 + (c - 2); }
  uint8_t* Slot(uint32_t cluster, int slot) {
    // Only the root spans two clusters of 16 slots: slot 17 is cluster 20, slot 1; in other
    // clusters a high slot runs on into the next sector.
    if (cluster == 2 && slot >= 16) return Slot(20, slot - 16);
    return image.data() + Lba(cluster) * 512 + slot * 32;
  }
  void SetFat(uint32_t c, uint32_t next) { Put32(image.data() + 24 * 512 + 4 * c, next); }
  // Bit c-2 of the bitmap: cluster 10 sets bit 0 of byte 1.
  void Allocate(uint32_t c) { image[Lba(3) * 512 + (c - 2) / 8] |= static_cast<uint8_t>(1u << ((c - 2) % 8)); }
  // Writes a file entry set; returns the next free slot. extra_secondaries
  // adds vendor entries the count includes; missing_names drops name entries.
  int Set(uint32_t cluster, int slot, const std::u16string& name, bool dir, uint32_t first, uint64_t length,
          bool no_fat_chain, bool deleted = false, int extra_secondaries = 0, int missing_names = 0) {
    // Fifteen UTF-16 units per name entry, so a 35-character name takes 3.
    const int names = static_cast<int>((name.size() + 14) / 15);
    uint8_t* f = Slot(cluster, slot++);
    // Clearing the in-use bit of the type byte marks each entry of a deleted set.
    f[0] = deleted ? 0x05 : 0x85;
    // Counts the stream, all name entries and the extras; missing_names is left out of the count,
    // so a shortened set claims entries it lacks.
    f[1] = static_cast<uint8_t>(1 + names + extra_secondaries);
    f[4] = dir ? 0x10 : 0x20;
    Put32(f + 12, 0x58210000);  // 2024-01-01
    uint8_t* s = Slot(cluster, slot++);
    s[0] = deleted ? 0x40 : 0xC0;
    // Bit 0 says clusters are allocated; bit 1 says the data is contiguous with no FAT chain.
    s[1] = static_cast<uint8_t>(0x01 | (no_fat_chain ? 0x02 : 0));
    // Name length in characters, then the valid data length and data length, both set to length,
    // around the first cluster.
    s[3] = static_cast<uint8_t>(name.size());
    Put64(s + 8, length);
    Put32(s + 20, first);
    Put64(s + 24, length);
    for (int n = 0; n < names - missing_names; ++n) {
      uint8_t* e = Slot(cluster, slot++);
      e[0] = deleted ? 0x41 : 0xC1;
      for (size_t k = 0; k < 15 && n * 15 + k < name.size(); ++k) {
        const char16_t u = name[n * 15 + k];
        e[2 + 2 * k] = static_cast<uint8_t>(u);
        e[3 + 2 * k] = static_cast<uint8_t>(u >> 8);
      }
    }
    for (int x = 0; x < extra_secondaries; ++x) Slot(cluster, slot++)[0] = deleted ? 0x60 : 0xE0;
    return slot;
  }
  void RootSet(const std::u16string& name, bool dir, uint32_t first, uint64_t length, bool no_fat_chain,
               bool deleted = false, int extra = 0, int missing = 0) {
    // Advances root_slot so the next set follows this one.
    root_slot = Set(2, root_slot, name, dir, first, length, no_fat_chain, deleted, extra, missing);
  }
  VolumeRecord Volume(const test::TempDir& dir) const {
    const std::string path = dir.File("exfat.img");
    EXPECT_TRUE(test::WriteFile(path, image));
    VolumeRecord v;
    v.device_path = path;
    v.fs_kind = kFsExfat;
    v.sector_count = 64;
    // The boot sector is handed over in the record, so the reader need not find it.
    std::memcpy(v.boot_sector.data(), image.data(), 512);
    return v;
  }
};

TEST(ExfatVolumeTest, EntrySetsExistingDeletedAndIncomplete) {
  TinyExfat fs;
  fs.Allocate(10);
  fs.SetFat(10, 0xFFFFFFFF);
  // 300 contiguous bytes in cluster 10.
  fs.RootSet(u"A file with a name over fifteen.txt", false, 10, 300, true);
  // Deleted, 700 bytes from cluster 11, with no chain in the FAT.
  fs.RootSet(u"gone.txt", false, 11, 700, false, true);
  fs.RootSet(u"vendor.bin", false, 12, 5, false, false, 1);
  // Two name parts are expected and one is written: empty.dat's file entry lands where the count
  // wants a name part, so this set is dropped and empty.dat is still read.
  fs.RootSet(u"missing name parts here.doc", false, 13, 5, false, false, 0, 1);
  fs.RootSet(u"empty.dat", false, 0, 0, false);
  test::TempDir dir;
  VolumeRecord v = fs.Volume(dir);
  ASSERT_TRUE(ReadExfatVolume(v, {}));
  EXPECT_EQ(Names(v), (std::vector<std::string>{"A file with a name over fifteen.txt", "gone.txt (deleted)",
                                                "vendor.bin", "empty.dat"}));
  // Index 7 is gone.txt; a deleted set keeps its stream size.
  EXPECT_EQ(GetRecord(v, 7)->size, 700u);
  EXPECT_EQ(GetRecord(v, 9)->data_lba, 0u);  // empty: no LBA inside the FAT area
  // The bitmap is held as the whole cluster it sits in, though its length is 4.
  EXPECT_EQ(v.extra_b.size(), 512u);
  // A deleted file's chain is gone: it takes the free clusters that no other
  // entry names (12 is vendor.bin's), and the placement is marked a guess.
  std::vector<DataExtent> extents;
  ASSERT_TRUE(RecordExtents(v, *GetRecord(v, 7), extents));
  // 700 bytes need two 512-byte clusters: 11, then 13, since 12 is named by vendor.bin.
  EXPECT_EQ(extents, (std::vector<DataExtent>{{TinyExfat::Lba(11), 1}, {TinyExfat::Lba(13), 1}}));
  EXPECT_TRUE(GetRecord(v, 7)->flags & kFlagGuessedExtents);
}

TEST(ExfatDirTest, TimesTakeTheOddSecondFromTheirTenMillisecondPart) {
  // 2024-01-01 10:20:30 created and modified, 2023-06-15 08:00:04 accessed;
  // the 10 ms part (0..199) of the first two adds a second from 100 on.
  struct Case { uint8_t ten_ms; int second; } cases[] = {{0, 30}, {99, 30}, {100, 31}, {199, 31}, {200, 30}};
  for (const Case& c : cases) {
    // File, stream and one name entry.
    std::vector<uint8_t> dir(96, 0);
    dir[0] = 0x85;
    dir[1] = 2;
    dir[4] = 0x20;
    // Creation, modification and access times at offsets 8, 12 and 16.
    Put32(dir.data() + 8, 0x5821528F);
    Put32(dir.data() + 12, 0x5821528F);
    Put32(dir.data() + 16, 0x56CF4002);
    // Ten-millisecond parts of the creation and modification times; the access time has none.
    dir[20] = c.ten_ms;
    dir[21] = c.ten_ms;
    dir[32] = 0xC0;
    // A one-character name, 'a', in the name entry.
    dir[32 + 3] = 1;
    dir[64] = 0xC1;
    dir[64 + 2] = 'a';
    std::vector<FileRecord> got;
    ParseExfatDirectory(ByteView(dir.data(), dir.size()), 5, [&](FileRecord& r, const ExfatStream&) { got.push_back(r); });
    ASSERT_EQ(got.size(), 1u);
    // Case 100 gives 30 + 1 = 31; 200 lies outside 0..199 and adds nothing.
    EXPECT_EQ(got[0].ctime, PackTime(2024, 1, 1, 10, 20, c.second)) << int{c.ten_ms};
    EXPECT_EQ(got[0].mtime, PackTime(2024, 1, 1, 10, 20, c.second)) << int{c.ten_ms};
    EXPECT_EQ(got[0].atime, PackTime(2023, 6, 15, 8, 0, 4));
  }
}

TEST(ExfatVolumeTest, DirectoriesThatPointBackAreReadOnce) {
  TinyExfat fs;
  // "loop" points at the root itself; "sub" holds itself and, deleted, the root.
  fs.RootSet(u"loop", true, 2, 512, false);
  fs.RootSet(u"sub", true, 4, 512, true);
  fs.Allocate(4);
  int slot = fs.Set(4, 0, u"back", true, 4, 512, true);
  // Deleted and pointing at the root with a length of 2^40 bytes, far past the volume.
  fs.Set(4, slot, u"old", true, 2, 1ull << 40, true, true);
  test::TempDir dir;
  VolumeRecord v = fs.Volume(dir);
  ASSERT_TRUE(ReadExfatVolume(v, {}));
  // Each name appears once, so neither the root nor cluster 4 is read twice.
  EXPECT_EQ(Names(v), (std::vector<std::string>{"loop", "sub", "back", "old (deleted)"}));
}

TEST(ExfatVolumeTest, DirectoryWithoutFatChainIsReadWhole) {
  TinyExfat fs;
  // 1024 bytes: clusters 8 and 9, without FAT entries.
  fs.RootSet(u"big", true, 8, 1024, true);
  fs.Allocate(8);
  fs.Allocate(9);
  for (int slot = 0; slot < 16; ++slot) fs.Slot(8, slot)[0] = 0x03;  // passed over
  // second.txt sits only in cluster 9, so it is found only if the length carries the read past
  // cluster 8.
  fs.Set(9, 0, u"second.txt", false, 12, 10, true);
  test::TempDir dir;
  VolumeRecord v = fs.Volume(dir);
  ASSERT_TRUE(ReadExfatVolume(v, {}));
  EXPECT_EQ(Names(v), (std::vector<std::string>{"big", "second.txt"}));
}

TEST(ExfatVolumeTest, DamagedBitmapLengthIsRefusedAndTheListingGoesOn) {
  TinyExfat fs;
  // Bitmap entry length set to 2^40 bytes.
  Put64(fs.Slot(2, 0) + 24, 1ull << 40);
  fs.RootSet(u"still.txt", false, 10, 5, true);
  test::TempDir dir;
  VolumeRecord v = fs.Volume(dir);
  ASSERT_TRUE(ReadExfatVolume(v, {}));
  EXPECT_TRUE(v.extra_b.empty());
  EXPECT_EQ(Names(v), (std::vector<std::string>{"still.txt"}));
}

TEST(ExfatClusterRunsTest, ListsEndOnLoopsAndAtTheHeap) {
  TinyExfat fs;
  // 5 -> 6 -> 5: a loop of two clusters.
  fs.SetFat(5, 6);
  fs.SetFat(6, 5);
  fs.Allocate(5);
  fs.Allocate(6);
  test::TempDir dir;
  VolumeRecord v = fs.Volume(dir);
  ASSERT_TRUE(ReadExfatVolume(v, {}));
  ExfatGeometry geo;
  ASSERT_TRUE(ParseExfatGeometry(v, geo));
  const uint64_t huge = 1ull << 60;
  auto total = [](const std::vector<ExfatClusterRun>& runs) {
    uint64_t n = 0;
    for (const auto& r : runs) n += r.count;
    return n;
  };
  // Both chain walks stop when a cluster comes back: two clusters each.
  EXPECT_EQ(total(ExfatClusterRuns(v, geo, 5, huge, ExfatChain::kFile)), 2u);
  EXPECT_EQ(total(ExfatClusterRuns(v, geo, 5, huge, ExfatChain::kDirectory)), 2u);
  // Contiguous data ends with the heap's last cluster (33).
  EXPECT_EQ(total(ExfatClusterRuns(v, geo, 30, huge, ExfatChain::kContiguous)), 4u);
  // Cluster 34 is past the heap, so there is no run at all.
  EXPECT_TRUE(ExfatClusterRuns(v, geo, 34, 512, ExfatChain::kContiguous).empty());
}

TEST(ExfatGeometryTest, SizesAreCheckedAndKeptIn64Bits) {
  VolumeRecord v;
  uint8_t* b = v.boot_sector.data();
  // 4 TiB: 2^30 clusters of 4 KiB; the FAT of 2^23 sectors is 4 GiB, past 32 bits in bytes.
  Put64(b + 72, (1ull << 33) + (1ull << 24));
  Put32(b + 80, 2048);
  // FAT length 2^23 sectors; the heap comes right after it, at 2048 + 2^23.
  Put32(b + 84, 1u << 23);
  Put32(b + 88, 2048 + (1u << 23));
  // Cluster count 2^30 - 2, so clusters run from 2 to 2^30 - 1; the root is at 5.
  Put32(b + 92, (1u << 30) - 2);
  Put32(b + 96, 5);
  // Shift 3: eight sectors, 4 KiB per cluster.
  b[109] = 3;
  // Partition start 2^33 sectors, past 32 bits.
  v.start_lba = 0x200000000ull;
  ExfatGeometry geo;
  ASSERT_TRUE(ParseExfatGeometry(v, geo));
  EXPECT_EQ(geo.fat_sectors * 512, 1ull << 32);
  // Numbering starts at 2, so the last cluster is count + 1.
  const uint64_t last = geo.cluster_count + 1;
  EXPECT_EQ(ExfatClusterLba(geo, last), 0x200000000ull + 2048 + (1u << 23) + (last - 2) * 8);

  FileRecord r;
  // Starts one cluster before the last: 3 clusters wanted, 2 left, 16 sectors kept.
  r.run_info = static_cast<uint32_t>(last - 1);
  r.size = 3 * 4096;  // runs past the heap: cut at its end
  r.flags = kExfatFlagNoFatChain;
  std::vector<DataExtent> extents;
  ASSERT_TRUE(BuildExfatExtents(v, r, extents));
  EXPECT_EQ(extents, (std::vector<DataExtent>{{ExfatClusterLba(geo, last - 1), 16}}));

  struct Patch {
    size_t at;
    uint32_t value;
  } bad[] = {{84, 0}, {84, 0xFFFFFFF0}, {84, 1u << 10}, {92, 0xFFFFFFF0}, {88, 100}};
  for (const Patch& p : bad) {
    VolumeRecord w = v;
    Put32(w.boot_sector.data() + p.at, p.value);
    EXPECT_FALSE(ParseExfatGeometry(w, geo)) << p.at << " " << p.value;
  }
  VolumeRecord w = v;
  // Sectors-per-cluster shift 17.
  w.boot_sector[109] = 17;
  EXPECT_FALSE(ParseExfatGeometry(w, geo));
}

}  // namespace
}  // namespace trovium
