// The scan-data file's layout: bytes where the layout puts them, every kind
// of record back as it went in, and damaged files refused without a crash or
// an allocation the file cannot back.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/struct_kind.h"
#include "rebuild/scan_data_file.h"
#include "scan/chunk_map.h"

namespace trovium {
namespace {

// Sectors per chunk. A hit belongs to chunk lba / kChunk, and the decoder expects one map byte per
// chunk of the device, so kDeviceSectors gives three.
constexpr uint64_t kChunk = 16384;
constexpr uint64_t kDeviceSectors = 3 * kChunk;  // three chunks
// The header is 4 magic bytes, a 4-byte name length and then the name, so in a file holding
// EveryKind the map count sits at offset 8 + kNameBytes = 30.
constexpr uint32_t kNameBytes = 22;               // "SanDisk 数据盘": 11 UTF-16 units
// DamagedRecordsAreRefused counts 2 bytes per unit to step back from the end of the file to the
// payload of the first summary's record.
constexpr uint32_t kRecordNameUnits = 13;         // "Отчёт 报告.docx"

// Gathers every block EncodeScanData hands its sink, with the sink accepting each one. A failed
// encode marks the test failed but still returns the bytes written so far.
std::vector<uint8_t> Encode(const SavedScan& scan) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(EncodeScanData(scan, [&out](const uint8_t* d, size_t n) {
    out.insert(out.end(), d, d + n);
    return true;
  }));
  return out;
}

// The chunk count the map is checked against is derived from device_sectors, so passing another
// size tests a file against a device of another size.
ScanDataRead Decode(const std::vector<uint8_t>& bytes, SavedScan& out, uint64_t device_sectors = kDeviceSectors) {
  return DecodeScanData(ByteView(bytes.data(), bytes.size()), ChunkCountFor(device_sectors), device_sectors, out);
}

// Overwrites the four bytes at `at` with v, lowest byte first; the caller keeps at + 4 within the
// buffer.
void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// One hit of every payload shape.
SavedScan EveryKind() {
  // The payload of kNtfsBoot and kNtfsFileRecord hits is a 1-based index into sectors and
  // summaries, with 0 for none; other kinds carry their own value.
  SavedScan s;
  s.disk_name = "SanDisk 数据盘";
  // Three map bytes for three chunks. Every hit below has an lba under 3 * kChunk, so none is
  // dropped on load.
  s.map = {kChunkExamined, kChunkNotScanned, kChunkExamined};
  s.ScanCursor = kChunk;
  s.ScanStart = 0;
  s.ScanEnd = 2 * kChunk;
  SectorCopy boot{};
  // The bytes differ from each neighbour, so a copy that is shifted or cut on its way through the
  // file fails the comparison.
  for (size_t i = 0; i < boot.size(); ++i) boot[i] = static_cast<uint8_t>(i * 7 + 1);
  s.sectors.push_back(boot);
  FileRecordSummary named;
  named.parent = 5;
  named.record = 0x1234;
  named.name = "Отчёт 报告.docx";
  // The named summary carries both variable parts, six run bytes and a 13-unit name. The bare one
  // has neither, so it is written as the 37-byte fixed part alone.
  named.runs = {0x31, 0x08, 0x00, 0x10, 0x02, 0x00};
  named.data_size = 0x123456789AULL;
  named.allocated_size = 0x1234567000ULL;
  named.summary_flags = 0x05;
  FileRecordSummary bare;
  bare.record = 77;
  bare.data_size = 12;
  bare.summary_flags = 0x04;
  s.summaries = {named, bare};
  // Hit 2 points at sectors[0], and hits 3 and 4 point at summaries[0] and summaries[1]; the
  // round-trip test follows these indices.
  s.hits = {
      {7, 4, 100, 0x1122334455667788ULL},                     // a file type: its size
      {200, 1, 200, 0x99},                                     // 200: like a file type
      {StructKind::kNtfsBoot, 0, 2 * kChunk, 1},               // a kept sector
      {StructKind::kNtfsFileRecord, 0, 2 * kChunk + 10, 1},    // summary with name and runs
      {StructKind::kNtfsFileRecord, 0, 2 * kChunk + 12, 2},    // summary without either
      {StructKind::kNtfsIndexBlock, 0, 2 * kChunk + 20, 0x2A},  // owning record
      {StructKind::kFatDirEntry, 0, 2 * kChunk + 30, 0x0000000300000002ULL},  // "." and ".."
      {StructKind::kFatRootDirEntry, 0, 2 * kChunk + 40, 0},   // nothing
  };
  return s;
}

TEST(ScanDataFile, HeaderAndRecordsStandWhereTheLayoutPutsThem) {
  SavedScan s;
  s.disk_name = "AB";
  s.map = {2, 0};
  s.ScanCursor = 0x0102030405060708ULL;
  s.ScanStart = 9;
  s.ScanEnd = 10;
  s.hits = {{StructKind::kNtfsIndexBlock, 0, 0x1122, 0xCAFEF00D}};
  const std::vector<uint8_t> b = Encode(s);
  // Sixty bytes in all: 12 for the magic, the name length and the UTF-16LE name, 6 for the map
  // count and map, and 24 for cursor, start and end. Then come 4 for the hit count, the 10-byte
  // record head (kind, lba, sub) and an index-block payload of just 4 bytes.
  const std::vector<uint8_t> expected = {
      'Q', 'Z', 'T', '4', 4, 0, 0, 0, 'A', 0, 'B', 0,   // magic, n, name UTF-16LE
      2, 0, 0, 0, 2, 0,                                  // m, map
      8, 7, 6, 5, 4, 3, 2, 1, 9, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0,
      1, 0, 0, 0,                                        // h
      225, 0x22, 0x11, 0, 0, 0, 0, 0, 0, 0,              // kind, lba, sub
      0x0D, 0xF0, 0xFE, 0xCA};                           // the first u32 of the payload
  EXPECT_EQ(b, expected);
}

// The fixed part holds parent and record as u32 at 0 and 4, and the name length in units and the
// run length in bytes as u16 at 16 and 18. Data and allocated size follow as u64 at 20 and 28,
// then the flags byte at 36. The name and then the runs start at 37.
TEST(ScanDataFile, FileRecordPayloadHoldsTheSummaryFieldsThenNameAndRuns) {
  SavedScan s = EveryKind();
  s.hits = {{StructKind::kNtfsFileRecord, 0, 5, 1}};
  s.summaries[0].name = "ab";
  const std::vector<uint8_t> b = Encode(s);
  // The record is the last 10 + 37 + 2 * 2 + 6 bytes.
  ASSERT_GE(b.size(), 57u);
  const uint8_t* r = b.data() + b.size() - 57;
  EXPECT_EQ(r[0], 224);
  const uint8_t* p = r + 10;
  uint32_t parent, record;
  std::memcpy(&parent, p, 4);
  std::memcpy(&record, p + 4, 4);
  EXPECT_EQ(parent, 5u);
  EXPECT_EQ(record, 0x1234u);
  // This counts units, not bytes: "ab" gives 2 here, while its UTF-16LE bytes below take 4.
  EXPECT_EQ(p[16] | p[17] << 8, 2);   // name_length in units
  EXPECT_EQ(p[18] | p[19] << 8, 6);   // runs_length in bytes
  uint64_t data_size, allocated;
  std::memcpy(&data_size, p + 20, 8);
  std::memcpy(&allocated, p + 28, 8);
  EXPECT_EQ(data_size, 0x123456789AULL);
  EXPECT_EQ(allocated, 0x1234567000ULL);
  EXPECT_EQ(p[36], 0x05);
  EXPECT_EQ(std::vector<uint8_t>(p + 37, p + 41), (std::vector<uint8_t>{'a', 0, 'b', 0}));
  EXPECT_EQ(std::vector<uint8_t>(p + 41, p + 47), s.summaries[0].runs);
}

// Payloads are compared as values only for hits 0 and 1. Sector and summary hits are checked by
// following back's own index into back.sectors and back.summaries, so the test does not depend on
// which numbers the decoder assigns.
TEST(ScanDataFile, EveryKindComesBackAsWritten) {
  const SavedScan s = EveryKind();
  SavedScan back;
  ASSERT_EQ(Decode(Encode(s), back), ScanDataRead::kOk);
  EXPECT_EQ(back.disk_name, s.disk_name);
  EXPECT_EQ(back.map, s.map);
  EXPECT_EQ(back.ScanCursor, s.ScanCursor);
  EXPECT_EQ(back.ScanEnd, s.ScanEnd);
  ASSERT_EQ(back.hits.size(), s.hits.size());
  for (size_t i = 0; i < s.hits.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back.hits[i].kind, s.hits[i].kind);
    EXPECT_EQ(back.hits[i].lba, s.hits[i].lba);
    EXPECT_EQ(back.hits[i].sub, s.hits[i].sub);
  }
  EXPECT_EQ(back.hits[0].payload, s.hits[0].payload);
  EXPECT_EQ(back.hits[1].payload, s.hits[1].payload);
  ASSERT_EQ(back.sectors.size(), 1u);
  EXPECT_EQ(back.sectors[back.hits[2].payload - 1], s.sectors[0]);
  ASSERT_EQ(back.summaries.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    const FileRecordSummary& a = s.summaries[k];
    const FileRecordSummary& b = back.summaries[back.hits[3 + k].payload - 1];
    EXPECT_EQ(b.parent, a.parent);
    EXPECT_EQ(b.record, a.record);
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.runs, a.runs);
    EXPECT_EQ(b.data_size, a.data_size);
    EXPECT_EQ(b.allocated_size, a.allocated_size);
    EXPECT_EQ(b.summary_flags, a.summary_flags);
  }
  // These three kinds keep their payload as a plain value, so the owning record, the packed pair
  // and zero come back unchanged.
  EXPECT_EQ(back.hits[5].payload, 0x2Au);
  EXPECT_EQ(back.hits[6].payload, 0x0000000300000002ULL);
  EXPECT_EQ(back.hits[7].payload, 0u);
}

// Each size is the file holding that one hit minus the file with none, so header, name and map
// cancel out. A file-type hit adds 10 + 8 bytes, kMbr adds a whole 512-byte sector copy, and kind
// 204 adds nothing.
TEST(ScanDataFile, RecordSizesByKind) {
  // Bytes each record adds to a file holding only it.
  SavedScan base = EveryKind();
  base.hits.clear();
  const size_t empty = Encode(base).size();
  struct Case {
    ScanHit hit;
    size_t bytes;
  } cases[] = {
      {{7, 0, 1, 5}, 10 + 8},
      {{StructKind::kMbr, 0, 0, 1}, 10 + 512},
      {{StructKind::kNtfsFileRecord, 0, 3, 2}, 10 + 37},  // name length 0, no runs
      {{StructKind::kNtfsIndexBlock, 0, 3, 1}, 10 + 4},
      {{StructKind::kFatDirEntry, 0, 3, 1}, 10 + 8},
      {{StructKind::kExfatDirEntry, 0, 3, 0}, 10},
      {{StructKind::kGptHeader, 0, 1, 0}, 10},
      {{204, 4, 1, 1}, 0},  // video kinds are not kept yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.hit.kind));
    // Copying base keeps EveryKind's sector and summaries, so the index payloads 1 and 2 refer to
    // real entries.
    SavedScan s = base;
    s.hits = {c.hit};
    EXPECT_EQ(Encode(s).size() - empty, c.bytes);
  }
}

// A hit count of zero is a valid file: the map still loads and no hit is made.
TEST(ScanDataFile, EmptyHitListLoadsAsNoHitsWithTheMap) {
  SavedScan s = EveryKind();
  s.hits.clear();
  SavedScan back;
  ASSERT_EQ(Decode(Encode(s), back), ScanDataRead::kOk);
  EXPECT_TRUE(back.hits.empty());
  EXPECT_EQ(back.map, s.map);
}

// Every prefix, down to zero bytes, must fail and leave no hits behind. One byte past the last
// record is damage too, so a file is accepted only when its records end exactly at its end.
TEST(ScanDataFile, EveryCutIsRefused) {
  const std::vector<uint8_t> whole = Encode(EveryKind());
  for (size_t len = 0; len < whole.size(); ++len) {
    SCOPED_TRACE(len);
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(len));
    SavedScan back;
    EXPECT_NE(Decode(cut, back), ScanDataRead::kOk);
    EXPECT_TRUE(back.hits.empty());
  }
  std::vector<uint8_t> longer = whole;
  longer.push_back(0);
  SavedScan back;
  EXPECT_EQ(Decode(longer, back), ScanDataRead::kDamaged);
}

TEST(ScanDataFile, DamagedHeadersAndCountsAreRefused) {
  const std::vector<uint8_t> good = Encode(EveryKind());
  // The map count is at 8 + 22 = 30. The hit count follows after 4 count bytes, 3 map bytes and 24
  // bytes of cursor, start and end, at offset 61.
  const size_t m_at = 8 + kNameBytes;
  const size_t h_at = m_at + 4 + 3 + 24;
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    ScanDataRead expected;
  } cases[] = {
      {"foreign magic", 0, 0x34545A51 ^ 0x20, ScanDataRead::kDamaged},
      {"name of 511 bytes", 4, 511, ScanDataRead::kDamaged},
      {"name of 512 bytes", 4, 512, ScanDataRead::kDamaged},
      {"name of 4 GiB", 4, 0xFFFFFFFF, ScanDataRead::kDamaged},
      {"map of 4 GiB", m_at, 0xFFFFFFFF, ScanDataRead::kForeignDevice},
      {"map of a smaller device", m_at, 2, ScanDataRead::kForeignDevice},
      {"map of a larger device", m_at, 4, ScanDataRead::kForeignDevice},
      {"map of nothing", m_at, 0, ScanDataRead::kDamaged},
      {"4 G hits", h_at, 0xFFFFFFFF, ScanDataRead::kDamaged},
      {"one hit more", h_at, 9, ScanDataRead::kDamaged},
      {"one hit less", h_at, 7, ScanDataRead::kDamaged},
  };
  // A map count other than the device's three chunks reads as another device, except 0, which is
  // damage. A hit count one off either way leaves records short or bytes over, and every refusal
  // leaves back.map empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = good;
    PutLe32(b, c.at, c.value);
    SavedScan back;
    EXPECT_EQ(Decode(b, back), c.expected);
    EXPECT_TRUE(back.map.empty());
  }
}

// Each buffer holds more bytes than the claimed length needs, so 3, 511, 513 and the others are
// refused for the value itself: a name length must be even and at most 510.
TEST(ScanDataFile, HeaderCheckRefusesNamesItCannotHold) {
  std::vector<uint8_t> b = Encode(EveryKind());
  ASSERT_TRUE(ReadScanDataHeader(ByteView(b.data(), b.size())));
  EXPECT_EQ(ReadScanDataHeader(ByteView(b.data(), b.size()))->disk_name, EveryKind().disk_name);
  for (uint32_t n : {511u, 512u, 513u, 0x80000000u, 3u}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> big(4 + 4 + 1024 + 4, 'x');
    std::memcpy(big.data(), "QZT4", 4);
    PutLe32(big, 4, n);
    EXPECT_FALSE(ReadScanDataHeader(ByteView(big.data(), big.size())));
  }
  // 510 bytes is the longest name.
  std::vector<uint8_t> longest(4 + 4 + 510 + 4, 'x');
  // The magic, the length, 510 name bytes and the four bytes after them are exactly enough for the
  // header check.
  std::memcpy(longest.data(), "QZT4", 4);
  PutLe32(longest, 4, 510);
  EXPECT_TRUE(ReadScanDataHeader(ByteView(longest.data(), longest.size())));
  SavedScan too_long = EveryKind();
  // 256 ASCII characters take 512 bytes as UTF-16, over the 510 the header allows, so encoding
  // fails.
  too_long.disk_name = std::string(256, 'n');
  EXPECT_FALSE(EncodeScanData(too_long, [](const uint8_t*, size_t) { return true; }));
}

TEST(ScanDataFile, DamagedRecordsAreRefused) {
  SavedScan s = EveryKind();
  s.hits = {{StructKind::kNtfsFileRecord, 0, 5, 1}};
  const std::vector<uint8_t> good = Encode(s);
  // name_length past the end of the file
  std::vector<uint8_t> b = good;
  // The one record ends the file with its 37 fixed bytes, 26 name bytes and 6 run bytes. Its
  // 10-byte head comes just before the payload, so payload - 10 is the kind byte.
  const size_t payload = good.size() - 37 - 2 * kRecordNameUnits - 6;
  ASSERT_EQ(b[payload - 10], 224);
  // A name length of 0xFFFF units claims 131070 bytes, far more than the file has left.
  b[payload + 16] = 0xFF;
  b[payload + 17] = 0xFF;
  SavedScan back;
  EXPECT_EQ(Decode(b, back), ScanDataRead::kDamaged);
  // A map byte no writer makes
  b = good;
  // Offset 30 + 4 is the first map byte, so this sets the second one.
  b[8 + kNameBytes + 4 + 1] = 7;
  EXPECT_EQ(Decode(b, back), ScanDataRead::kDamaged);
  // The name and runs pointers as memory held them mean nothing: a summary
  // that is otherwise empty is no summary.
  SavedScan none = s;
  // With payload 0 the record is still written with its 37-byte fixed part. Bytes 8 and 15 of it
  // are then scribbled, and the decoder still makes no summary from them.
  none.hits[0].payload = 0;
  b = Encode(none);
  b[b.size() - 37 + 8] = 0xAB;
  b[b.size() - 37 + 15] = 0xCD;
  ASSERT_EQ(Decode(b, back), ScanDataRead::kOk);
  EXPECT_EQ(back.hits.at(0).payload, 0u);
  EXPECT_TRUE(back.summaries.empty());
  b = good;
  // A video record: not kept yet, so a file holding one is refused
  b = good;
  // Turning the kind byte into a video kind yields its own result rather than kDamaged.
  b[payload - 10] = 201;
  EXPECT_EQ(Decode(b, back), ScanDataRead::kVideoKind);
}

TEST(ScanDataFile, HitsOutsideTheDeviceAreDropped) {
  SavedScan s = EveryKind();
  // lba kDeviceSectors is the first sector past the end, ~0 is the largest lba, and the third hit
  // lies five chunks past the end. All three are dropped and their entries are not added again, so
  // one sector and two summaries remain.
  s.hits.push_back({StructKind::kNtfsBoot, 0, kDeviceSectors, 1});
  s.hits.push_back({StructKind::kNtfsFileRecord, 0, ~0ull, 1});
  s.hits.push_back({9, 0, kDeviceSectors + 5 * kChunk, 10});
  SavedScan back;
  ASSERT_EQ(Decode(Encode(s), back), ScanDataRead::kOk);
  EXPECT_EQ(back.hits.size(), EveryKind().hits.size());
  EXPECT_EQ(back.sectors.size(), 1u);
  EXPECT_EQ(back.summaries.size(), 2u);
  for (const ScanHit& h : back.hits) EXPECT_LT(h.lba, kDeviceSectors);
}

// Only examined chunks survive a save: the kChunkRead byte is written as kChunkNotScanned, so
// {read, examined, not scanned} comes back as {0, 2, 0}.
TEST(ScanDataFile, UnexaminedMapBytesAreWrittenAsNotScanned) {
  SavedScan s = EveryKind();
  s.map = {kChunkRead, kChunkExamined, kChunkNotScanned};
  SavedScan back;
  ASSERT_EQ(Decode(Encode(s), back), ScanDataRead::kOk);
  EXPECT_EQ(back.map, (std::vector<uint8_t>{0, 2, 0}));
}

}  // namespace
}  // namespace trovium
