// Volumes rebuilt from scattered NTFS file records, on records built byte by
// byte: the record summary, the grouping (gaps, 64-bit LBAs), the group
// thresholds, the cluster size, and record numbers that do not fit a volume.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/sector_builder.h"
#include "common/test_support.h"
#include "fs/ntfs_geometry.h"
#include "io/struct_kind.h"
#include "rebuild/ntfs_from_records.h"
#include "rebuild/ntfs_record_summary.h"

namespace trovium {
namespace {

// Describes one file record for MakeRecord. The defaults give an in-use record 64, child of record
// 5, named file.txt in name space 1, with 100 bytes of resident data.
struct RecordShape {
  uint32_t number = 64;
  uint16_t flags = 1;  // in use
  uint32_t parent = 5;
  std::u16string name = u"file.txt";
  uint8_t name_space = 1;
  // When set, a second $FILE_NAME called FILE~1.TXT in name space 2 is written ahead of the real
  // name. The summary must still pick the real one.
  bool dos_name_first = false;        // a DOS name before the real one
  // Mapping pairs copied as they are into a non-resident $DATA. allocated and size fill its
  // header; with no runs, size becomes the length of resident data.
  std::vector<uint8_t> runs;          // non-resident $DATA when not empty
  uint64_t allocated = 0;
  uint64_t size = 100;
  // Mapping pairs for a non-resident attribute 0xA0 whose three sizes are fixed at 4096, that is,
  // one 4 KiB index block.
  std::vector<uint8_t> index_runs;    // a directory's $INDEX_ALLOCATION when not empty
};

// Rounds up to a multiple of 8, as attribute lengths need: 0x18 + 48 = 72 stays 72, while 0x18 +
// 82 = 106 becomes 112.
size_t Align8(size_t n) { return (n + 7) & ~size_t{7}; }

// A 1024-byte file record as written on disk (the fix-up applied).
std::vector<uint8_t> MakeRecord(const RecordShape& s) {
  std::vector<uint8_t> r(kNtfsRecordBytes, 0);
  std::copy_n("FILE", 4, r.begin());
  // Standard record header fields: update sequence at 0x30 with 3 entries (the number plus one per
  // 512-byte sector), sequence number 1, first attribute at 0x38, flags, allocated size and record
  // number.
  test::Put16(r.data(), 0x04, 0x30);
  test::Put16(r.data(), 0x06, 3);
  test::Put16(r.data(), 0x10, 1);
  test::Put16(r.data(), 0x14, 0x38);
  test::Put16(r.data(), 0x16, s.flags);
  test::Put32(r.data(), 0x1C, kNtfsRecordBytes);
  test::Put32(r.data(), 0x2C, s.number);
  // Each attribute writer appends at pos and advances it by its aligned length, so attributes
  // follow each other in the order they are written.
  size_t pos = 0x38;
  // Writes a resident attribute header of 0x18 bytes: type, total length, value length at +16 and
  // value offset 0x18 at +20. The non-resident byte at +8 stays zero.
  auto resident = [&](uint32_t type, const std::vector<uint8_t>& value) {
    const size_t length = Align8(0x18 + value.size());
    test::Put32(r.data(), pos, type);
    test::Put32(r.data(), pos + 4, static_cast<uint32_t>(length));
    test::Put32(r.data(), pos + 16, static_cast<uint32_t>(value.size()));
    test::Put16(r.data(), pos + 20, 0x18);
    std::copy(value.begin(), value.end(), r.begin() + static_cast<long>(pos + 0x18));
    pos += length;
  };
  // A $STANDARD_INFORMATION value of 48 zero bytes comes first, as in real records.
  resident(0x10, std::vector<uint8_t>(48, 0));
  // The value is the parent reference (sequence 1 in the top 16 bits), then name length at 64,
  // name space at 65 and UTF-16 units from 66. For "file.txt" that is 82 bytes, so the attribute
  // takes 112.
  auto file_name = [&](const std::u16string& name, uint8_t ns) {
    std::vector<uint8_t> v(66 + 2 * name.size(), 0);
    test::Put64(v.data(), 0, s.parent | (uint64_t{1} << 48));
    v[64] = static_cast<uint8_t>(name.size());
    v[65] = ns;
    for (size_t i = 0; i < name.size(); ++i) test::Put16(v.data(), 66 + 2 * i, name[i]);
    resident(0x30, v);
  };
  if (s.dos_name_first) file_name(u"FILE~1.TXT", 2);
  file_name(s.name, s.name_space);
  if (s.runs.empty()) {
    resident(0x80, std::vector<uint8_t>(s.size, 'x'));
  } else {
    // The header is 0x40 bytes, then the runs, plus one byte for the terminating zero pair, which
    // the zero-filled buffer already holds. With 4 run bytes, Align8(0x45) gives 0x48: 8 bytes of
    // runs space.
    const size_t length = Align8(0x40 + s.runs.size() + 1);
    test::Put32(r.data(), pos, 0x80);
    test::Put32(r.data(), pos + 4, static_cast<uint32_t>(length));
    // The non-resident flag. At +32 is the runs offset, then allocated, data and initialised sizes
    // at +40, +48 and +56.
    r[pos + 8] = 1;
    test::Put16(r.data(), pos + 32, 0x40);
    test::Put64(r.data(), pos + 40, s.allocated);
    test::Put64(r.data(), pos + 48, s.size);
    test::Put64(r.data(), pos + 56, s.size);
    std::copy(s.runs.begin(), s.runs.end(), r.begin() + static_cast<long>(pos + 0x40));
    pos += length;
  }
  if (!s.index_runs.empty()) {
    const size_t length = Align8(0x40 + s.index_runs.size() + 1);
    test::Put32(r.data(), pos, 0xA0);
    test::Put32(r.data(), pos + 4, static_cast<uint32_t>(length));
    r[pos + 8] = 1;
    test::Put16(r.data(), pos + 32, 0x40);
    test::Put64(r.data(), pos + 40, 4096);
    test::Put64(r.data(), pos + 48, 4096);
    test::Put64(r.data(), pos + 56, 4096);
    std::copy(s.index_runs.begin(), s.index_runs.end(), r.begin() + static_cast<long>(pos + 0x40));
    pos += length;
  }
  // End-of-attributes marker. The used size at 0x18 counts it: pos + 8.
  test::Put32(r.data(), pos, 0xFFFFFFFF);
  test::Put32(r.data(), 0x18, static_cast<uint32_t>(pos + 8));
  // Update sequence: the last two bytes of each sector go to the array.
  test::Put16(r.data(), 0x30, 7);
  // A 1024-byte record spans two sectors. Each sector's last two bytes move into the array at 0x32
  // and are replaced by the sequence number 7 written at 0x30, so a reader must undo this to see
  // the real bytes.
  for (size_t stride = 0; stride < 2; ++stride) {
    r[0x32 + 2 * stride] = r[stride * 512 + 510];
    r[0x33 + 2 * stride] = r[stride * 512 + 511];
    test::Put16(r.data(), stride * 512 + 510, 7);
  }
  return r;
}

// A failed summary is reported without stopping the test. A default summary is returned so the
// caller can go on.
FileRecordSummary Summary(const std::vector<uint8_t>& on_disk) {
  std::optional<FileRecordSummary> s = SummariseFileRecordHit(ByteView(on_disk.data(), on_disk.size()));
  EXPECT_TRUE(s.has_value());
  return s.value_or(FileRecordSummary{});
}

TEST(NtfsRecordSummary, TakesTheNamedFileNameAndTheFirstData) {
  RecordShape s;
  s.number = 1234;
  s.parent = 77;
  s.name = u"报告 2024.doc";
  s.dos_name_first = true;
  // Header byte 0x11 means one length byte and one offset byte: 3 clusters starting at cluster
  // 0x20, matching the 3 × 4096 allocated.
  s.runs = {0x11, 0x03, 0x20, 0x00};
  s.allocated = 3 * 4096;
  s.size = 10000;
  const FileRecordSummary got = Summary(MakeRecord(s));
  EXPECT_EQ(got.record, 1234u);
  EXPECT_EQ(got.parent, 77u);
  EXPECT_EQ(got.name, "报告 2024.doc");
  // The runs come back up to the attribute's end: the 4 written bytes plus 4 zero bytes of
  // padding, 8 in all.
  EXPECT_EQ(got.runs, (std::vector<uint8_t>{0x11, 0x03, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(got.data_size, 10000u);
  EXPECT_EQ(got.allocated_size, 3u * 4096);
  EXPECT_EQ(got.summary_flags, kSummaryInUse);

  RecordShape small;
  // With flags 0 the in-use bit is absent, so only the resident-data flag remains.
  small.flags = 0;  // deleted
  small.size = 300;
  const FileRecordSummary resident = Summary(MakeRecord(small));
  EXPECT_EQ(resident.summary_flags, kSummaryResidentData);
  EXPECT_EQ(resident.data_size, 300u);
  EXPECT_TRUE(resident.runs.empty());

  // Only a DOS name, or a record cut short: no summary.
  RecordShape dos_only;
  dos_only.name = u"A.TXT";
  dos_only.name_space = 2;
  const std::vector<uint8_t> dos = MakeRecord(dos_only);
  EXPECT_FALSE(SummariseFileRecordHit(ByteView(dos.data(), dos.size())).has_value());
  const std::vector<uint8_t> whole = MakeRecord(RecordShape{});
  // The first 512 bytes alone hold only half of the fix-up-covered record.
  EXPECT_FALSE(SummariseFileRecordHit(ByteView(whole.data(), 512)).has_value());
}

// A run of records with summaries, as the scan keeps them.
struct Hits {
  HitStore store;
  std::vector<ScanHit> hits;
  void Add(uint64_t lba, const RecordShape& shape) {
    FileRecordSummary s = Summary(MakeRecord(shape));
    hits.push_back({StructKind::kNtfsFileRecord, 0, lba, AddRecordSummary(store, std::move(s))});
  }
  // count records from first_record on, each at its place after first_lba.
  void AddRun(uint64_t first_lba, uint32_t first_record, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      RecordShape shape;
      shape.number = first_record + i;
      Add(first_lba + 2ull * i, shape);
    }
  }
  std::vector<size_t> GroupSizes() {
    std::vector<size_t> sizes;
    for (const auto& g : GroupRecordHits(FileRecordHits(hits, &store), 1)) sizes.push_back(g.size());
    return sizes;
  }
};

// The first run holds records 100..149 at 10000..10098. The second holds 150..199 from 10100,
// exactly where record 150 falls in the first run's MFT. Foreign records 5000.. lie at 50000 and
// up.
TEST(NtfsRecordGroups, MoreThanTwentyForeignHitsSplitAGroup) {
  struct Case {
    uint32_t foreign;
    std::vector<size_t> sizes;
  } cases[] = {{20, {100}}, {21, {50, 21, 50}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.foreign);
    Hits h;
    h.AddRun(10000, 100, 50);
    // Records of another MFT in between: they fit nothing before them.
    for (uint32_t i = 0; i < c.foreign; ++i) {
      RecordShape other;
      other.number = 5000 + i;
      h.Add(50000 + 2 * i, other);
    }
    h.AddRun(10100, 150, 50);
    // A group starts at each position left: the foreign run forms its own.
    std::vector<size_t> sizes = h.GroupSizes();
    // With 20 foreign hits the two runs join into one group of 100. Later positions start groups
    // of their own, so only the first is checked.
    if (c.foreign == 20) sizes.resize(1);
    EXPECT_EQ(sizes, c.sizes);
  }
}

// Record 101 belongs at base + 2 in the same MFT. Adding 2^32 sectors keeps the low 32 bits equal,
// so a 32-bit comparison would wrongly join the two.
TEST(NtfsRecordGroups, LbasCompareInSixtyFourBits) {
  const uint64_t base = (1ull << 32) + 4096;
  Hits h;
  h.AddRun(base, 100, 1);
  // The same low 32 bits, 2 TiB further: not the same MFT.
  h.AddRun(base + 2 + (1ull << 32), 101, 49);
  EXPECT_EQ(h.GroupSizes().front(), 1u);

  Hits right;
  right.AddRun(base, 100, 50);
  EXPECT_EQ(right.GroupSizes(), std::vector<size_t>{50});
  const auto groups = GroupRecordHits(FileRecordHits(right.hits, &right.store), 1);
  // The last of 50 records sits at base + 2 × 49 = base + 98.
  EXPECT_EQ(groups[0].back().lba, base + 98);
}

// Sparse image with runs of records written at their LBAs.
struct Image {
  test::TempDir dir;
  std::string path = dir.File("records.img");
  Hits hits;
  Image() {
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    EXPECT_GE(fd, 0);
    close(fd);
  }
  void Write(uint64_t lba, const std::vector<uint8_t>& bytes) {
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(lba * kSectorBytes)),
              static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  void AddRun(uint64_t first_lba, uint32_t first_record, uint32_t count, uint32_t last_number = 0) {
    for (uint32_t i = 0; i < count; ++i) {
      RecordShape shape;
      // last_number, when not zero, replaces the number of the run's final record only.
      shape.number = (i + 1 == count && last_number != 0) ? last_number : first_record + i;
      // Names cycle fileA.txt to fileZ.txt, so records differ in name as well as number.
      shape.name = u"file" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u".txt";
      Write(first_lba + 2ull * i, MakeRecord(shape));
      hits.Add(first_lba + 2ull * i, shape);
    }
  }
};

TEST(NtfsFromRecords, GroupsAreUsedByTheirSizeAndTheVolumesKnown) {
  // The usual MFT position: records from 64 at cluster 786432 of 4 KiB clusters.
  const uint64_t mft = 0x600000 + 1000;
  struct Case {
    uint32_t records;
    size_t known;
    size_t rebuilt;
  } cases[] = {{9, 0, 0}, {45, 0, 0}, {45, 3, 0}, {55, 2, 1}, {55, 3, 0}, {60, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.records << " records, " << c.known << " volumes known");
    Image image;
    image.AddRun(mft + 128, 64, c.records);
    CSectorSource source;
    ASSERT_TRUE(OpenImage(image.path, source));
    // Pre-filled with c.known default volumes, so any rebuilt one is appended after them.
    std::vector<VolumeRecord> out(c.known);
    RebuildNtfsFromFileRecords(image.path, out, source, image.hits.hits, &image.hits.store, nullptr);
    ASSERT_EQ(out.size(), c.known + c.rebuilt);
    if (c.rebuilt == 0) continue;
    const VolumeRecord& v = out.back();
    EXPECT_EQ(v.fs_kind, kFsNtfs);
    EXPECT_EQ(v.role, 2);
    EXPECT_EQ(v.start_lba, 1000u);
    EXPECT_EQ(v.sector_count, kUnknownSectorCount);
    EXPECT_EQ(v.device_path, image.path);
    EXPECT_EQ(v.boot_sector[13], 8u);
    uint32_t listed = 0;
    // Directories are skipped, so only the c.records written files are counted.
    for (uint32_t i = 0; i < v.file_count; ++i)
      if (const FileRecord* r = GetRecord(v, i); r && !r->is_dir()) ++listed;
    EXPECT_EQ(listed, c.records);
  }
}

TEST(NtfsFromRecords, WhileScanningAGroupBelowTheUsualMftIsDropped) {
  Image image;
  // Record 0 at 0x5FFF00 implies an MFT starting below 0x600000, so the volume would begin before
  // LBA 0.
  image.AddRun(0x5FFF00, 0, 45);  // would start before the device
  // Record 64 at 0x600000 + 4000 + 128 puts the start at 4000.
  image.AddRun(0x600000 + 4000 + 128, 64, 45);
  CSectorSource source;
  ASSERT_TRUE(OpenImage(image.path, source));
  std::vector<VolumeRecord> out;
  EXPECT_TRUE(RebuildNtfsWhileScanning(out, image.path, source, image.hits.hits, &image.hits.store, 5));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].start_lba, 4000u);
  std::vector<VolumeRecord> none;
  // With a last argument of 0, nothing is built and false is returned.
  EXPECT_FALSE(RebuildNtfsWhileScanning(none, image.path, source, image.hits.hits, &image.hits.store, 0));
  EXPECT_TRUE(none.empty());
}

TEST(NtfsFromRecords, RecordNumbersBeyondTheVolumeLimitAreNotListed) {
  Image image;
  // The run's last record gets number 0xFFFFFF00 in place of 113.
  image.AddRun(0x600000 + 128, 64, 50, 0xFFFFFF00);
  CSectorSource source;
  ASSERT_TRUE(OpenImage(image.path, source));
  const std::vector<RecordHit> group = FileRecordHits(image.hits.hits, &image.hits.store);
  ASSERT_EQ(group.back().summary->record, 0xFFFFFF00u);
  VolumeRecord v;
  ASSERT_TRUE(BuildVolumeFromRecords(group, 0, 8, image.path, source, nullptr, v));
  EXPECT_LE(v.files.size(), RecordLimit(v));
  uint32_t listed = 0;
  for (uint32_t i = 0; i < v.file_count; ++i)
    if (const FileRecord* r = GetRecord(v, i); r && !r->is_dir()) ++listed;
  // Of 50 records only the 49 with ordinary numbers are listed.
  EXPECT_EQ(listed, 49u);
}

// A 4096-byte index block of a directory listing `refs` (Win32 names), fix-up applied.
std::vector<uint8_t> MakeIndexBlock(uint32_t owner, const std::vector<uint32_t>& refs) {
  std::vector<uint8_t> b(4096, 0);
  std::copy_n("INDX", 4, b.begin());
  test::Put16(b.data(), 0x04, 0x28);
  test::Put16(b.data(), 0x06, 9);
  test::Put32(b.data(), 0x18, 0x40);  // entries from 0x18 + 0x40
  size_t pos = 0x58;
  for (uint32_t ref : refs) {
    // Each entry takes 88 bytes: 16 of header and a 70-byte $FILE_NAME key holding two characters.
    // The check leaves room for the 16-byte last entry.
    if (pos + 128 > b.size()) break;  // room for this entry and the last one
    const size_t key = 66 + 2 * 2;
    const size_t length = Align8(16 + key);
    test::Put64(b.data(), pos, ref);
    test::Put16(b.data(), pos + 8, static_cast<uint16_t>(length));
    test::Put16(b.data(), pos + 10, static_cast<uint16_t>(key));
    test::Put64(b.data(), pos + 16, owner);
    b[pos + 16 + 64] = 2;
    b[pos + 16 + 65] = 1;
    // The name encodes ref: ref 65 gives 'n' (65 % 26 = 13) then 'c' (65 / 26 = 2), "nc".
    test::Put16(b.data(), pos + 16 + 66, static_cast<uint16_t>('a' + ref % 26));
    test::Put16(b.data(), pos + 16 + 68, static_cast<uint16_t>('a' + ref / 26 % 26));
    pos += length;
  }
  test::Put16(b.data(), pos + 8, 16);
  test::Put16(b.data(), pos + 12, 2);  // the last entry
  // The index size is counted from the index header at 0x18 up to the end of the last entry.
  test::Put32(b.data(), 0x1C, static_cast<uint32_t>(pos + 16 - 0x18));
  test::Put16(b.data(), 0x28, 3);
  // The same fix-up as records, over eight 512-byte sectors with sequence number 3.
  for (size_t stride = 0; stride < 8; ++stride) {
    b[0x2A + 2 * stride] = b[stride * 512 + 510];
    b[0x2B + 2 * stride] = b[stride * 512 + 511];
    test::Put16(b.data(), stride * 512 + 510, 3);
  }
  return b;
}

TEST(NtfsFromRecords, TheStartComesFromADirectoryOfThreeToThirtyChildrenAndItsIndexBlock) {
  // A volume at LBA 2048 of 4 KiB clusters: the MFT at cluster 4, the
  // directory's index block at cluster 900.
  const uint64_t start = 2048;
  // Cluster 900 of 8 sectors: 2048 + 7200 = 9248.
  const uint64_t block_lba = start + 900 * 8;
  struct Case {
    uint32_t children;
    uint32_t listed;  // children the index block lists
    bool found;
  } cases[] = {{10, 10, true}, {10, 9, false}, {2, 2, false}, {30, 30, true}, {40, 40, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.children << " children, " << c.listed << " listed");
    Image image;
    const uint64_t mft = start + 4 * 8;
    RecordShape dir;
    dir.number = 64;
    // Flags 3 mark the record as in use and a directory.
    dir.flags = 3;
    dir.name = u"folder";
    // Header 0x21 means one length byte and two offset bytes: 1 cluster at 0x0384 = 900.
    dir.index_runs = {0x21, 0x01, 0x84, 0x03, 0x00};  // one cluster at 900
    image.Write(mft + 2 * 64, MakeRecord(dir));
    image.hits.Add(mft + 2 * 64, dir);
    std::vector<uint32_t> refs;
    for (uint32_t i = 0; i < c.children; ++i) {
      RecordShape child;
      child.number = 65 + i;
      child.parent = 64;
      image.Write(mft + 2 * child.number, MakeRecord(child));
      image.hits.Add(mft + 2 * child.number, child);
      if (i < c.listed) refs.push_back(child.number);
    }
    image.Write(block_lba, MakeIndexBlock(64, refs));
    // Built a second time only to check that SummariseIndexBlock reads 64 as the owner, which the
    // hit then carries.
    const std::vector<uint8_t> block = MakeIndexBlock(64, refs);
    uint32_t owner = 0;
    ASSERT_TRUE(SummariseIndexBlock(ByteView(block.data(), block.size()), owner));
    EXPECT_EQ(owner, 64u);
    const std::vector<ScanHit> index_hits{{StructKind::kNtfsIndexBlock, 0, block_lba, owner}};
    CSectorSource source;
    ASSERT_TRUE(OpenImage(image.path, source));
    uint64_t found = 0;
    const std::vector<RecordHit> group = FileRecordHits(image.hits.hits, &image.hits.store);
    EXPECT_EQ(VolumeStartFromDirectory(group, index_hits, 8, source, found), c.found);
    EXPECT_EQ(found, c.found ? start : 0u);
  }
}

TEST(NtfsFromRecords, ClusterSizeIsAPowerOfTwoDividingEveryAllocation) {
  struct Case {
    std::vector<uint64_t> allocated;
    uint32_t sectors;
    // When set, the first sample is record 3 with a 1 KiB allocation, and ClusterSectorsFromGroup
    // still yields 8.
    bool first_is_metadata = false;
  } cases[] = {
      {std::vector<uint64_t>(20, 4096), 8},
      {std::vector<uint64_t>(21, 4096), 8, true},              // the first is a metadata file of 1 KiB

      {std::vector<uint64_t>(19, 4096), 0},                    // too few samples
      {{1536, 3072, 4608, 1536, 3072, 4608, 1536, 3072, 4608, 1536,
        3072, 4608, 1536, 3072, 4608, 1536, 3072, 4608, 1536, 3072}, 0},  // three sectors: no cluster size
      {std::vector<uint64_t>(20, 1024), 0},                    // below four sectors
      {std::vector<uint64_t>(20, 65536), 0},                   // not below 64 KiB
  };
  // 12288 and 40960 are 3 and 10 clusters of 4096, so 8 sectors still divide every allocation.
  cases[0].allocated[3] = 12288;
  cases[0].allocated[7] = 40960;
  cases[1].allocated[0] = 1024;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allocated.size());
    std::vector<FileRecordSummary> summaries;
    summaries.reserve(c.allocated.size());
    for (uint64_t a : c.allocated) {
      FileRecordSummary s;
      s.record = c.first_is_metadata && summaries.empty() ? 3 : 100 + static_cast<uint32_t>(summaries.size());
      s.summary_flags = kSummaryInUse;
      // Runs are given so each sample counts as non-resident. Only allocated_size varies between
      // cases.
      s.runs = {0x11, 0x01, 0x10, 0x00};
      s.allocated_size = a;
      summaries.push_back(s);
    }
    std::vector<RecordHit> group;
    for (const FileRecordSummary& s : summaries) group.push_back({0, &s});
    EXPECT_EQ(ClusterSectorsFromGroup(group), c.sectors);
  }
}

}  // namespace
}  // namespace trovium
