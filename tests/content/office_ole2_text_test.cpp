// Word and Excel binary text from compound files laid out by hand, and the
// damaged layouts that must give no text instead of looping or allocating
// what the file declares.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "content/office_readers.h"
#include "content/office_text.h"
#include "content/ole2_file.h"
#include "office_test_files.h"

namespace trovium {
namespace {

using test::Put16;
using test::Put32;

std::optional<std::string> Text(const std::vector<uint8_t>& b, uint8_t code) {
  return ExtractPreviewText(ByteView(b.data(), b.size()), code);
}

struct Piece {
  std::u16string text;
  bool eight_bit;
};

// A Word document whose pieces are stored in the given order; the piece
// table sits at `table_at` of the table stream, which may declare `length`.
std::vector<uint8_t> WordFile(const std::vector<Piece>& pieces, int64_t length = -1, uint32_t table_at = 0) {
  std::vector<uint8_t> word(1024, 0), table(table_at, 0);
  std::vector<uint32_t> cps{0}, fcs;
  for (const Piece& p : pieces) {
    const size_t at = word.size();
    if (p.eight_bit) {
      for (const char16_t c : p.text) word.push_back(static_cast<uint8_t>(c));
      fcs.push_back(static_cast<uint32_t>(at * 2) | 0x40000000u);
    } else {
      for (const char16_t c : p.text) Put16(word, word.size(), c);
      fcs.push_back(static_cast<uint32_t>(at));
    }
    cps.push_back(cps.back() + static_cast<uint32_t>(p.text.size()));
  }
  Put32(word, 418, table_at);
  table.push_back(2);
  const size_t n = pieces.size();
  Put32(table, table.size(), length >= 0 ? static_cast<uint32_t>(length) : static_cast<uint32_t>(4 + 12 * n));
  for (const uint32_t cp : cps) Put32(table, table.size(), cp);
  for (const uint32_t fc : fcs) {
    const size_t at = table.size();
    Put16(table, at, 0);
    Put32(table, at + 2, fc);
    Put16(table, at + 6, 0);
  }
  test::Ole2Builder b;
  b.streams = {{u"WordDocument", word}, {u"1Table", table}};
  return b.Build();
}

TEST(WordBinaryText, JoinsPiecesAndCleansControls) {
  // 8-bit text, one character per byte; CR CR is one break; marks become spaces.
  const auto text = Text(WordFile({{u"Hello\r\rWorld\x07", true}, {u" \u4E2D\u6587\rend", false}}), 36);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "Hello\r\nWorld  \u4E2D\u6587\r\nend");
}

TEST(WordBinaryText, RefusesBrokenPieceTables) {
  // A length below 4 would make the piece count wrap to a huge number.
  for (const int64_t length : {0, 1, 3}) EXPECT_FALSE(Text(WordFile({{u"abc", true}}, length), 36).has_value()) << length;
  // A length past the table stream, and a table position past it.
  EXPECT_FALSE(Text(WordFile({{u"abc", true}}, 0xFFFFFFF0), 36).has_value());
  auto moved = WordFile({{u"abc", true}});
  Put32(moved, test::Ole2SectorAt(2) + 418, 0x7FFFFFF0);
  EXPECT_FALSE(Text(moved, 36).has_value());
  // A length of exactly 4 holds no piece: empty text.
  const auto none = Text(WordFile({{u"abc", true}}, 4), 36);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, "");
}

TEST(Ole2File, RefusesLoopsAndSizesTheBytesCannotHold) {
  const std::vector<uint8_t> good = WordFile({{u"abc", true}});
  ASSERT_TRUE(Text(good, 36).has_value());
  const size_t fat = test::Ole2SectorAt(0), dir = test::Ole2SectorAt(1);
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  };
  const Case cases[] = {
      {"stream chain loops back", fat + 4 * 3, 2},                  // WordDocument: 2 -> 3 -> 2
      {"directory chain loops", fat + 4 * 1, 1},                    // directory sector links to itself
      {"stream declares 4 GiB", dir + 128 + 120, 0xFFFFFFF0},       // WordDocument size
      {"stream starts past the table", dir + 128 + 116, 0x7FFFFFFF},
      {"table sector past the bytes", 76, 0x00FFFFFF},
      {"table sector count lies", 44, 0xFFFFFFFF},
      {"extension sectors loop", 72, 0xFFFFFFFF},                   // with 68 set below
      {"root entry renamed", dir, 'X'},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    Put32(bad, c.at, c.value);
    if (std::string(c.what) == "extension sectors loop") {
      Put32(bad, 68, 0);  // the table sector claimed again as extension sector
    }
    Ole2File file;
    const bool opened = file.Open(ByteView(bad.data(), bad.size()));
    Ole2Stream s;
    std::vector<uint8_t> out;
    const bool read = opened && file.Find(u"WordDocument", s) && file.Read(s, out);
    EXPECT_FALSE(read) << c.what;
    EXPECT_FALSE(Text(bad, 36).has_value()) << c.what;
  }
}

// Excel records: type, length, data.
void Record(std::vector<uint8_t>& s, uint16_t type, const std::vector<uint8_t>& data) {
  Put16(s, s.size(), type);
  Put16(s, s.size(), static_cast<uint16_t>(data.size()));
  s.insert(s.end(), data.begin(), data.end());
}

std::vector<uint8_t> Bof(uint16_t kind) {
  std::vector<uint8_t> d(16, 0);
  Put16(d, 0, 0x0600);
  Put16(d, 2, kind);
  return d;
}

std::vector<uint8_t> SheetName(const std::string& name) {
  std::vector<uint8_t> d(8, 0);
  d[6] = static_cast<uint8_t>(name.size());
  for (const char c : name) d.push_back(static_cast<uint8_t>(c));
  return d;
}

std::vector<uint8_t> SharedStrings(uint32_t count, const std::vector<std::u16string>& strings) {
  std::vector<uint8_t> d(8, 0);
  Put32(d, 0, count);
  Put32(d, 4, count);
  for (const auto& s : strings) {
    Put16(d, d.size(), static_cast<uint16_t>(s.size()));
    const bool wide = std::any_of(s.begin(), s.end(), [](char16_t c) { return c > 0xFF; });
    d.push_back(wide ? 1 : 0);
    for (const char16_t c : s) {
      if (wide) {
        Put16(d, d.size(), c);
      } else {
        d.push_back(static_cast<uint8_t>(c));
      }
    }
  }
  return d;
}

std::vector<uint8_t> StringCell(uint32_t index) {
  std::vector<uint8_t> d(10, 0);
  Put32(d, 6, index);
  return d;
}

std::vector<uint8_t> Workbook(const std::vector<uint8_t>& stream) {
  test::Ole2Builder b;
  b.streams = {{u"Workbook", stream}};
  return b.Build();
}

TEST(ExcelBinaryText, SheetNamesThenCellStringsInRecordOrder) {
  std::vector<uint8_t> s;
  Record(s, 0x0809, Bof(5));
  Record(s, 0x0085, SheetName("Sheet1"));
  Record(s, 0x0085, SheetName("Sheet2"));
  Record(s, 0x00FC, SharedStrings(3, {u"alpha", u"beta", u"\u4E2D\u6587"}));
  Record(s, 0x000A, {});
  Record(s, 0x0809, Bof(16));
  Record(s, 0x00FD, StringCell(2));
  Record(s, 0x00FD, StringCell(99));          // no such string: skipped
  Record(s, 0x00FD, StringCell(0xFFFFFFFF));  // nor this
  Record(s, 0x00FD, StringCell(0));
  Record(s, 0x00FD, StringCell(1));
  Record(s, 0x000A, {});
  Record(s, 0x0809, Bof(0x20));  // a chart: not read
  Record(s, 0x0085, SheetName("Chart"));
  Record(s, 0x000A, {});
  const auto text = Text(Workbook(s), 87);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "Sheet1 | Sheet2 | \u4E2D\u6587 | alpha | beta");
}

TEST(ExcelBinaryText, DamagedRecordsEndTheText) {
  // A string table that claims four billion strings in a few bytes, a cell
  // before any table, a record longer than the stream.
  std::vector<uint8_t> s;
  Record(s, 0x0809, Bof(5));
  Record(s, 0x00FD, StringCell(0));
  Record(s, 0x00FC, SharedStrings(0xFFFFFFFF, {u"only"}));
  Record(s, 0x00FD, StringCell(0));
  Record(s, 0x00FD, StringCell(1));
  Put16(s, s.size(), 0x0085);
  Put16(s, s.size(), 0xFFFF);
  const auto text = Text(Workbook(s), 87);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "only");
}

TEST(OfficeText, DispatchAndThumbnailRules) {
  const std::vector<uint8_t> doc = WordFile({{u"abc", true}});
  EXPECT_EQ(Text(doc, 36).value_or("-"), "abc");
  EXPECT_FALSE(Text(doc, 90).has_value());  // binary PowerPoint: no text reader
  const std::vector<uint8_t> short_doc(doc.begin(), doc.begin() + 1023);
  EXPECT_FALSE(Text(short_doc, 36).has_value());
  const ByteView v(doc.data(), doc.size());
  EXPECT_EQ(ThumbnailOfficeText(v, 36).value_or("-"), "abc");
  EXPECT_FALSE(ThumbnailOfficeText(v, 61).has_value());  // no listings for thumbnails
  EXPECT_FALSE(ThumbnailOfficeText(ByteView(doc.data(), 1024), 36).has_value());
  std::vector<uint8_t> unsigned_doc = doc;
  unsigned_doc[0] = 0;
  EXPECT_FALSE(ThumbnailOfficeText(ByteView(unsigned_doc.data(), unsigned_doc.size()), 36).has_value());
}

}  // namespace
}  // namespace trovium
