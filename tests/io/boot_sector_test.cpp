#include "io/boot_sector.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>

namespace trovium {
namespace {

using Sector = std::array<uint8_t, 512>;

void Put(Sector& s, size_t at, uint64_t v, size_t width) {
  for (size_t i = 0; i < width; ++i) s[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutText(Sector& s, size_t at, const char* t) { std::memcpy(s.data() + at, t, std::strlen(t)); }

// Boot sectors as Linux formatters write them, every field a different value
// so a field read from the wrong offset shows.
Sector Signed(uint8_t jump) {
  Sector s{};
  s[0] = 0xEB; s[1] = jump; s[2] = 0x90;
  s[510] = 0x55; s[511] = 0xAA;
  return s;
}
Sector NtfsSector() {
  Sector s = Signed(0x52);
  PutText(s, 3, "NTFS    ");
  Put(s, 11, 512, 2); s[13] = 8; s[21] = 0xF8;
  Put(s, 40, 98303, 8); Put(s, 48, 4, 8); Put(s, 56, 6143, 8);
  s[64] = 0xF6;
  Put(s, 72, 0x8877665544332211, 8);
  return s;
}
Sector Fat16Sector() {
  Sector s = Signed(0x3C);
  Put(s, 11, 512, 2); s[13] = 4; Put(s, 14, 4, 2); s[16] = 2; Put(s, 17, 512, 2);
  Put(s, 19, 60000, 2); s[21] = 0xF8; Put(s, 22, 64, 2);
  Put(s, 39, 0x16161616, 4);
  PutText(s, 54, "FAT16   ");
  return s;
}
Sector Fat32Sector() {
  Sector s = Signed(0x58);
  Put(s, 11, 512, 2); s[13] = 1; Put(s, 14, 32, 2); s[16] = 2; s[21] = 0xF8;
  Put(s, 32, 131072, 4); Put(s, 36, 1009, 4); Put(s, 44, 2, 4);
  Put(s, 67, 0x32323232, 4);
  PutText(s, 82, "FAT32   ");
  return s;
}
Sector ExfatSector() {
  Sector s = Signed(0x76);
  PutText(s, 3, "EXFAT   ");
  Put(s, 72, 0x100000000, 8); Put(s, 80, 128, 4); Put(s, 84, 1024, 4); Put(s, 88, 2048, 4);
  Put(s, 92, 4000, 4); Put(s, 96, 5, 4); Put(s, 100, 0xE0E0E0E0, 4);
  s[108] = 9; s[109] = 3; s[110] = 1;
  return s;
}

ByteView View(const Sector& s, size_t size = 512) { return ByteView(s.data(), size); }

TEST(BootSectorDecode, NtfsAndExfatFieldsComeFromTheirOffsets) {
  const std::optional<NtfsBoot> n = DecodeNtfsBoot(View(NtfsSector()));
  ASSERT_TRUE(n);
  EXPECT_EQ(n->bytes_per_sector, 512);
  EXPECT_EQ(n->sectors_per_cluster, 8);
  EXPECT_EQ(n->total_sectors, 98303u);
  EXPECT_EQ(n->mft_cluster, 4u);
  EXPECT_EQ(n->mirror_cluster, 6143u);
  EXPECT_EQ(n->clusters_per_record, 0xF6);
  EXPECT_EQ(n->serial, 0x8877665544332211u);

  const std::optional<ExfatBoot> e = DecodeExfatBoot(View(ExfatSector()));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->volume_length, 0x100000000u);
  EXPECT_EQ(e->fat_offset, 128u);
  EXPECT_EQ(e->fat_length, 1024u);
  EXPECT_EQ(e->heap_offset, 2048u);
  EXPECT_EQ(e->cluster_count, 4000u);
  EXPECT_EQ(e->root_cluster, 5u);
  EXPECT_EQ(e->serial, 0xE0E0E0E0u);
  EXPECT_EQ(e->bytes_shift, 9);
  EXPECT_EQ(e->cluster_shift, 3);
  EXPECT_EQ(e->fat_count, 1);
}

// The record and index sizes in both of their forms: a negative power of two,
// or a count of clusters when a cluster is no larger than a record.
TEST(NtfsLayout, RecordAndIndexSizesInBothForms) {
  struct Case {
    uint16_t sector;
    uint8_t spc, record, index;
    uint32_t cluster_sectors, record_bytes, index_bytes;  // 0 record_bytes: refused
  };
  const Case cases[] = {
      {512, 8, 0xF6, 0x01, 8, 1024, 4096},     // 4 KiB clusters, as most volumes
      {512, 4, 0xF6, 0x02, 4, 1024, 4096},     // 2 KiB
      {512, 2, 0x01, 0x04, 2, 1024, 4096},     // 1 KiB clusters: one cluster per record
      {512, 1, 0x02, 0x08, 1, 1024, 4096},     // 512-byte clusters: two
      {4096, 1, 0x01, 0x01, 8, 4096, 4096},    // 4096-byte sectors and records
      {512, 128, 0xF6, 0xF4, 128, 1024, 4096}, // 64 KiB clusters
      {512, 0xF4, 0xF6, 0xF4, 4096, 1024, 4096},  // 2 MiB clusters, stored negative
      {512, 8, 0xF4, 0xF4, 8, 4096, 4096},     // 4096-byte records on 512-byte sectors
      {512, 8, 0xF5, 0x01, 8, 0, 0},           // 2048-byte records: no volume has them
      {512, 1, 0x04, 0x08, 1, 0, 0},           // four 512-byte clusters: 2048 bytes
      {512, 8, 0x00, 0x01, 8, 0, 0},
      {512, 8, 0x80, 0x01, 8, 0, 0},
      {512, 8, 0xF6, 0x00, 8, 1024, 0},        // no index size: not needed to read
      {4096, 1, 0xF6, 0x01, 8, 0, 0},          // a record smaller than a sector
      {1000, 8, 0xF6, 0x01, 8, 0, 0},
      {512, 3, 0xF6, 0x01, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sector << " " << int{c.spc} << " " << int{c.record} << " " << int{c.index});
    Sector s = NtfsSector();
    Put(s, 11, c.sector, 2);
    s[13] = c.spc;
    s[64] = c.record;
    s[68] = c.index;
    Put(s, 24, 63, 2);  // Windows geometry: no need for the mirror to fit these clusters
    const std::optional<NtfsBoot> b = DecodeNtfsBoot(View(s));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->clusters_per_index, c.index);
    const std::optional<NtfsLayout> l = NtfsLayoutOf(*b);
    ASSERT_EQ(l.has_value(), c.record_bytes != 0);
    if (!l) {
      EXPECT_FALSE(IsNtfsBootSector(View(s)));
      continue;
    }
    EXPECT_EQ(l->cluster_sectors, c.cluster_sectors);
    EXPECT_EQ(l->record_bytes, c.record_bytes);
    EXPECT_EQ(l->index_bytes, c.index_bytes);
    EXPECT_EQ(l->sector_units, c.sector / 512u);
    // Clusters above 128 sectors are not judged a boot sector here.
    if (c.spc <= 128) {
      EXPECT_TRUE(IsNtfsBootSector(View(s)));
    }
  }
}

TEST(NtfsLayout, TotalCountsLogicalSectors) {
  Sector s = NtfsSector();
  EXPECT_EQ(NtfsTotalSectors512(*DecodeNtfsBoot(View(s))), 98303u);
  Put(s, 11, 4096, 2);
  EXPECT_EQ(NtfsTotalSectors512(*DecodeNtfsBoot(View(s))), 98303u * 8);
  Put(s, 40, UINT64_MAX / 2, 8);
  EXPECT_EQ(NtfsTotalSectors512(*DecodeNtfsBoot(View(s))), UINT64_MAX);
}

TEST(BootSectorDecode, FatWidthDecidesTotalFatSizeAndRoot) {
  struct Case {
    const char* name;
    Sector sector;
    bool fat32;
    uint32_t total, fat_sectors, root_cluster, serial;
  };
  const Case cases[] = {
      {"FAT16", Fat16Sector(), false, 60000, 64, 0, 0x16161616},
      {"FAT32", Fat32Sector(), true, 131072, 1009, 2, 0x32323232},
  };
  for (const Case& c : cases) {
    const std::optional<FatBoot> f = DecodeFatBoot(View(c.sector));
    ASSERT_TRUE(f) << c.name;
    EXPECT_EQ(f->fat32, c.fat32) << c.name;
    EXPECT_EQ(f->total_sectors(), c.total) << c.name;
    EXPECT_EQ(f->fat_sectors(), c.fat_sectors) << c.name;
    EXPECT_EQ(f->root_cluster, c.root_cluster) << c.name;
    EXPECT_EQ(c.fat32 ? f->fat32_serial : f->fat16_serial, c.serial) << c.name;
    EXPECT_EQ(f->bytes_per_sector, 512) << c.name;
    EXPECT_EQ(f->fat_count, 2) << c.name;
  }
}

// The layout is decoded from any 512 bytes, recognised or not; fewer fail.
TEST(BootSectorDecode, NeedsWholeSectorButNoRecognisedOne) {
  const Sector zero{};
  EXPECT_TRUE(DecodeNtfsBoot(View(zero)) && DecodeFatBoot(View(zero)) && DecodeExfatBoot(View(zero)));
  const Sector s = NtfsSector();
  for (size_t size : {size_t{0}, size_t{100}, size_t{511}}) {
    EXPECT_EQ(BootSectorKind(View(s, size)), BootKind::kNone) << size;
    EXPECT_FALSE(DecodeNtfsBoot(View(s, size))) << size;
    EXPECT_FALSE(DecodeFatBoot(View(s, size))) << size;
    EXPECT_FALSE(DecodeExfatBoot(View(s, size))) << size;
  }
}

// One order everywhere: the first recogniser that passes names the kind.
TEST(BootSectorKind, AgreesWithTheRecognisersInOrder) {
  Sector both_fats = Fat16Sector();
  PutText(both_fats, 82, "FAT32   ");
  Put(both_fats, 36, 1009, 4);
  struct Case {
    const char* name;
    Sector sector;
    BootKind kind;
  };
  const Case cases[] = {
      {"NTFS", NtfsSector(), BootKind::kNtfs},
      {"FAT16", Fat16Sector(), BootKind::kFat16},
      {"FAT32", Fat32Sector(), BootKind::kFat32},
      {"exFAT", ExfatSector(), BootKind::kExfat},
      {"FAT16 and FAT32 labels", both_fats, BootKind::kFat16},
      {"zeros", Sector{}, BootKind::kNone},
  };
  for (const Case& c : cases) {
    const ByteView v = View(c.sector);
    const BootKind first = IsNtfsBootSector(v)    ? BootKind::kNtfs
                           : IsFat16BootSector(v) ? BootKind::kFat16
                           : IsFat32BootSector(v) ? BootKind::kFat32
                           : IsExfatBootSector(v) ? BootKind::kExfat
                                                  : BootKind::kNone;
    EXPECT_EQ(first, c.kind) << c.name;
    EXPECT_EQ(BootSectorKind(v), c.kind) << c.name;
  }
  EXPECT_TRUE(IsFat32BootSector(View(both_fats)));
}

}  // namespace
}  // namespace trovium
