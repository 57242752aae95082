// The attribute-list walk on records built here: damaged lists, records that
// do not point back at their base, and the pieces of a $DATA joined into one
// run list (a sparse run kept without a cluster) or cut where they stop being
// sure.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/sector_builder.h"
#include "fs/ntfs_attribute_list.h"
#include "fs/ntfs_listed_files.h"
#include "fs/ntfs_runlist.h"

namespace trovium {
namespace {

using test::Put16;
using test::Put32;
using test::Put64;

using Bytes = std::vector<uint8_t>;

// One list entry (26-byte header, 32 bytes long unless told).
void Entry(Bytes& list, uint32_t type, uint64_t vcn, uint32_t record, uint16_t sequence, uint16_t length = 32) {
  const size_t at = list.size();
  list.resize(at + std::max<size_t>(length, 26), 0);
  Put32(list, at, type);
  Put16(list, at + 4, length);
  Put64(list, at + 8, vcn);
  Put64(list, at + 16, uint64_t{record} | uint64_t{sequence} << 48);
}

// A 1024-byte record: number, sequence, base reference, then attributes.
struct Record {
  Bytes bytes = Bytes(1024, 0);
  size_t pos = 0x38;
  Record(uint32_t number, uint16_t sequence, uint64_t base_ref = 0, uint16_t flags = 1) {
    std::memcpy(bytes.data(), "FILE", 4);
    Put16(bytes, 0x10, sequence);
    Put16(bytes, 0x14, 0x38);
    Put16(bytes, 0x16, flags);
    Put64(bytes, 0x20, base_ref);
    Put32(bytes, 0x2C, number);
    Put32(bytes, pos, 0xFFFFFFFF);
  }
  void Data(uint64_t first_vcn, uint64_t last_vcn, uint64_t real_size, const Bytes& pairs) {
    const uint32_t length = uint32_t((64 + pairs.size() + 7) / 8 * 8);
    Put32(bytes, pos, 0x80);
    Put32(bytes, pos + 4, length);
    bytes[pos + 8] = 1;
    Put64(bytes, pos + 16, first_vcn);
    Put64(bytes, pos + 24, last_vcn);
    Put16(bytes, pos + 32, 64);
    Put64(bytes, pos + 48, real_size);
    std::memcpy(bytes.data() + pos + 64, pairs.data(), pairs.size());
    pos += length;
    Put32(bytes, pos, 0xFFFFFFFF);
  }
  void Name(const std::string& ascii, uint32_t parent, uint8_t name_space) {
    Bytes v(66 + 2 * ascii.size(), 0);
    Put32(v, 0, parent);
    v[64] = uint8_t(ascii.size());
    v[65] = name_space;
    for (size_t i = 0; i < ascii.size(); ++i) v[66 + 2 * i] = uint8_t(ascii[i]);
    const uint32_t length = uint32_t((24 + v.size() + 7) / 8 * 8);
    Put32(bytes, pos, 0x30);
    Put32(bytes, pos + 4, length);
    Put32(bytes, pos + 16, uint32_t(v.size()));
    Put16(bytes, pos + 20, 24);
    std::memcpy(bytes.data() + pos + 24, v.data(), v.size());
    pos += length;
    Put32(bytes, pos, 0xFFFFFFFF);
  }
  ByteView view() const { return ByteView(bytes.data(), bytes.size()); }
};

ByteView View(const Bytes& b) { return ByteView(b.data(), b.size()); }

TEST(NtfsAttributeList, DamagedEntriesEndTheWalkAndFarRecordsAreLeftOut) {
  struct Case {
    const char* what;
    Bytes list;
    size_t entries;
    bool complete;
  };
  Bytes good, truncated, zero, past, far;
  Entry(good, 0x10, 0, 40, 1);
  Entry(good, 0x80, 16, 41, 2);
  truncated = good;
  truncated.resize(good.size() - 12);  // the second entry's header is cut
  Entry(zero, 0x10, 0, 40, 1);
  Entry(zero, 0x80, 0, 41, 1, 0);
  Entry(past, 0x10, 0, 40, 1);
  Entry(past, 0x80, 0, 41, 1, 32);
  Put16(past, 32 + 4, 40);  // says 40 bytes where 32 are left
  Entry(far, 0x80, 0, 5000, 1);
  Entry(far, 0x80, 8, 41, 1);
  const std::vector<Case> cases = {
      {"good", good, 2, true},
      {"truncated entry", truncated, 1, false},
      {"entry length 0", zero, 1, false},
      {"entry past the list", past, 1, false},
      {"record beyond the count", far, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NtfsAttributeList list;
    ParseNtfsAttributeList(View(c.list), 1000, list);
    EXPECT_EQ(list.entries.size(), c.entries);
    EXPECT_EQ(list.complete, c.complete);
  }
  NtfsAttributeList list;
  ParseNtfsAttributeList(View(good), 1000, list);
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[1].type, 0x80u);
  EXPECT_EQ(list.entries[1].start_vcn, 16u);
  EXPECT_EQ(list.entries[1].record, 41u);
  EXPECT_EQ(list.entries[1].sequence, 2u);
}

// Base 100 (sequence 3) holds VCN 0-9 at cluster 1000; extension 101 holds
// VCN 10-19: five sparse clusters, then five at cluster 500.
struct Spread {
  Record base{100, 3};
  Record ext{101, 1, 100 | uint64_t{3} << 48};
  Bytes list;
  Spread() {
    base.Data(0, 9, 20 * 4096 - 100, {0x21, 0x0A, 0xE8, 0x03, 0x00});
    ext.Data(10, 19, 0, {0x01, 0x05, 0x21, 0x05, 0xF4, 0x01, 0x00});
    Entry(list, 0x80, 0, 100, 3);
    Entry(list, 0x80, 10, 101, 1);
  }
  NtfsJoinedData Join(uint64_t record_limit = 1000) const {
    NtfsAttributeList parsed;
    ParseNtfsAttributeList(View(list), record_limit, parsed);
    const NtfsRecordFetch fetch = [this](uint32_t n) { return n == 101 ? ext.view() : ByteView(); };
    NtfsJoinedData out;
    JoinNtfsListedData(base.view(), 100, parsed, fetch, 4096, out);
    return out;
  }
};

TEST(NtfsAttributeList, JoinsPiecesInVcnOrderKeepingSparseRuns) {
  Spread s;
  // Listed out of order: the join goes by VCN.
  Bytes reversed;
  Entry(reversed, 0x80, 10, 101, 1);
  Entry(reversed, 0x80, 0, 100, 3);
  s.list = reversed;
  const NtfsJoinedData d = s.Join();
  EXPECT_TRUE(d.complete);
  EXPECT_EQ(d.real_size, 20u * 4096 - 100);
  EXPECT_EQ(d.clusters, 20u);
  // The second piece's first real run becomes relative to cluster 1000.
  EXPECT_EQ(d.pairs, (Bytes{0x21, 0x0A, 0xE8, 0x03, 0x01, 0x05, 0x21, 0x05, 0x0C, 0xFE, 0x00}));
  std::vector<NtfsRun> runs;
  ASSERT_TRUE(DecodeNtfsRunList(View(d.pairs), runs));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].cluster_delta, 0);
  EXPECT_EQ(runs[2].cluster_delta, -500);
}

TEST(NtfsAttributeList, KeepsOnlyWhatIsSureWhenAPieceCannotBeTrusted) {
  struct Case {
    const char* what;
    void (*change)(Spread&);
  };
  const std::vector<Case> cases = {
      {"extension names another base", [](Spread& s) { Put64(s.ext.bytes, 0x20, 99 | uint64_t{3} << 48); }},
      {"extension of an older base", [](Spread& s) { Put64(s.ext.bytes, 0x20, 100 | uint64_t{2} << 48); }},
      {"extension reused since", [](Spread& s) { Put16(s.ext.bytes, 0x10, 2); }},
      {"extension is a base record", [](Spread& s) { Put64(s.ext.bytes, 0x20, 0); }},
      {"extension not a file record", [](Spread& s) { s.ext.bytes[0] = 'B'; }},
      {"gap in VCN", [](Spread& s) { Put64(s.list, 32 + 8, 11); Put64(s.ext.bytes, 0x38 + 16, 11); }},
      {"overlap in VCN", [](Spread& s) { Put64(s.list, 32 + 8, 5); Put64(s.ext.bytes, 0x38 + 16, 5); }},
      {"runs short of the VCN range", [](Spread& s) { Put64(s.ext.bytes, 0x38 + 24, 20); }},
      {"damaged runs", [](Spread& s) { s.ext.bytes[0x38 + 64] = 0x0F; }},
      {"record beyond the count", [](Spread& s) { Put64(s.list, 32 + 16, 5000 | uint64_t{1} << 48); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Spread s;
    c.change(s);
    const NtfsJoinedData d = s.Join();
    EXPECT_FALSE(d.complete);
    EXPECT_EQ(d.real_size, 20u * 4096 - 100);  // the size stays the file's
    EXPECT_EQ(d.clusters, 10u);
    EXPECT_EQ(d.pairs, (Bytes{0x21, 0x0A, 0xE8, 0x03, 0x00}));
  }
  // A deleted base: sequence numbers moved on when the records were freed.
  Spread deleted;
  Put16(deleted.base.bytes, 0x16, 0);
  Put16(deleted.base.bytes, 0x10, 4);
  Put16(deleted.ext.bytes, 0x10, 2);
  EXPECT_TRUE(deleted.Join().complete);
}

TEST(NtfsAttributeList, AssemblesNameAndDataFromExtensionRecords) {
  // Names and data wholly in extension records, as ntfs-3g leaves a file
  // fragmented into thousands of runs; a second name is a hard link.
  Record base(100, 3);
  Record names(102, 1, 100 | uint64_t{3} << 48);
  names.Name("a.bin", 5, 0);
  names.Name("b.bin", 64, 0);
  Bytes list;
  Entry(list, 0x30, 0, 102, 1);
  Entry(list, 0x30, 0, 102, 1);
  Entry(list, 0x80, 0, 101, 1);
  Record first(101, 1, 100 | uint64_t{3} << 48);
  first.Data(0, 9, 10 * 4096, {0x21, 0x0A, 0xE8, 0x03, 0x00});
  std::map<uint32_t, ByteView> records = {{101, first.view()}, {102, names.view()}};
  const NtfsRecordFetch fetch = [&](uint32_t n) { return records.count(n) ? records[n] : ByteView(); };
  NtfsParseContext ctx;
  ctx.geo.cluster_sectors = 8;
  ctx.record_limit = 1000;
  FileRecord out;
  std::vector<NtfsLink> links;
  ASSERT_TRUE(AssembleNtfsListedRecord(out, links, base.view(), View(list), fetch, ctx, false));
  EXPECT_EQ(out.index, 100u);
  EXPECT_EQ(out.name, "a.bin");
  EXPECT_EQ(out.parent, 5u);
  EXPECT_EQ(out.size, 10u * 4096);
  EXPECT_EQ(out.runs, (Bytes{0x21, 0x0A, 0xE8, 0x03, 0x00}));
  EXPECT_EQ(out.run_info, out.runs.size());
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[1].name, "b.bin");
  EXPECT_EQ(links[1].parent, 64u);
  // Names in a record that does not point back are not the file's.
  Put64(names.bytes, 0x20, 0);
  ASSERT_TRUE(AssembleNtfsListedRecord(out, links, base.view(), View(list), fetch, ctx, false));
  EXPECT_TRUE(out.name.empty());
}

}  // namespace
}  // namespace trovium
