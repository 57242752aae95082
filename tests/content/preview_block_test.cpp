/*
 * Checks the preview helpers against exact expected strings: the hex dump layout and its 64 KiB
 * cap, the single-byte and UTF-16 tests that decide whether bytes look like text, how a text
 * file's bytes are decoded to UTF-8, and how a preview block, its header and the pane text are put
 * together. Each test builds its input in memory and compares whole strings, so any change to
 * spacing, line endings or captions shows up as a mismatch.
 */
#include "content/preview_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trovium {
namespace {

// Views the string's own bytes, so embedded zero bytes count toward the size.
ByteView View(const std::string& s) { return ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// Column header of every dump; at 78 bytes it is as long as a full data line with its CR LF.
const std::string kHeader = "Offset  0  1  2  3  4  5  6  7   8  9  A  B  C  D  E  F                     \r\n";

TEST(HexDump, SeventeenBytesMakeTwoLinesTheLastWithoutLineEnd) {
  // The explicit length 16 keeps the zero byte inside the literal. The 'Z' spills into a second
  // line numbered 000001, so the prefix counts lines, not bytes.
  const std::string bytes = std::string("Hello, dump!\x00\xFF\x7F ", 16) + "Z";
  const std::string dump = HexDumpText(View(bytes));
  const std::string line0 =
      "000000 48 65 6C 6C 6F 2C 20 64  75 6D 70 21 00 FF 7F 20     Hello, dump!... \r\n";
  // The line number, a space and one byte take 9 characters, 51 spaces stand in for the other 15
  // byte columns, then the ASCII column is padded to 16 with no CR LF: 76 bytes.
  const std::string line1 = "000001 5A" + std::string(51, ' ') + "Z" + std::string(15, ' ');
  EXPECT_EQ(kHeader.size(), 78u);
  EXPECT_EQ(line0.size(), 78u);
  EXPECT_EQ(line1.size(), 76u);
  EXPECT_EQ(dump, kHeader + line0 + line1);
}

TEST(HexDump, WholeLastLineAndEmptyData) {
  EXPECT_EQ(HexDumpText(ByteView()), kHeader);
  const std::string dump = HexDumpText(View(std::string(32, 'a')));
  // For 32 bytes, the header (78) plus a full line (78) plus a last line without CR LF (76) gives
  // 232.
  ASSERT_EQ(dump.size(), 78u * 3 - 2);
  EXPECT_EQ(dump.substr(78 + 76, 2), "\r\n");
  EXPECT_NE(dump.back(), '\n');
}

TEST(HexDump, CoversTheFirst64KiBOnly) {
  std::vector<uint8_t> bytes(0x10000 + 100, 0xAB);
  const std::string dump = HexDumpText(ByteView(bytes.data(), bytes.size()));
  // 0x10000 bytes fill 0x1000 lines and the 100 extra bytes add none; the last line, numbered
  // 000FFF, drops its CR LF.
  EXPECT_EQ(dump.size(), 78u * (1 + 0x1000) - 2);
  EXPECT_EQ(dump.substr(dump.size() - 76, 9), "000FFF AB");
}

TEST(SingleByteTextTest, Cases) {
  std::string sector_end(600, 'a');
  sector_end[511] = '\xB0';  // a lone high byte at the end of a sector passes
  std::string mid_sector = sector_end;
  mid_sector[511] = 'a';
  mid_sector[510] = '\xB0';  // ... elsewhere it must pair: B0 61 is not in the range
  const struct {
    std::string bytes;
    bool text;
  } cases[] = {
      {"Hello\r\n\tworld ~", true},
      {"", true},
      {"\xD6\xD0\xCE\xC4", true},          // a leading run of high bytes is skipped
      {"GBK \xD6\xD0\xCE\xC4 text", true},  // double-byte pairs in A1A1..FEFE
      {"ab\x01", false},
      {"ab\xD6", false},                    // a high byte cannot end the data
      {"a\xD6\x41", false},                 // 0x41D6 is below 0xA1A1
      {"a\xFF\xFE", false},                 // 0xFEFF is above 0xFEFE
      {std::string(1024, 'a') + "\x01", true},  // only the first 1024 bytes count
      {sector_end, true},
      {mid_sector, false},
  };
  for (const auto& c : cases) EXPECT_EQ(PassesSingleByteTextTest(View(c.bytes)), c.text) << c.bytes.size();
}

// Writes each unit low byte first, the order the UTF-16 test and the decoder read.
std::string Utf16(const std::u16string& s) {
  std::string out;
  for (char16_t u : s) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

TEST(Utf16TextTest, ShortTextMustBeCleanLongTextMayHaveOneInTwenty) {
  EXPECT_TRUE(PassesUtf16TextTest(View(Utf16(u"Hello"))));
  EXPECT_FALSE(PassesUtf16TextTest(View(Utf16(u"Hello\r\n"))));
  // Both strings are 100 units long: 5 line feeds are one in twenty and pass, while 6 exceed it.
  std::u16string five_bad(95, u'x'), six_bad(94, u'x');
  five_bad += u"\n\n\n\n\n";
  six_bad += u"\n\n\n\n\n\n";
  EXPECT_TRUE(PassesUtf16TextTest(View(Utf16(five_bad))));
  EXPECT_FALSE(PassesUtf16TextTest(View(Utf16(six_bad))));
  // The units after the first zero unit are not looked at.
  EXPECT_TRUE(PassesUtf16TextTest(View(Utf16(u"ok") + std::string("\0\0\x01\x02", 4))));
}

TEST(DecodeTextFile, MarksUtf8AndCodePage) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"\xEF\xBB\xBFhi \xE4\xB8\xAD", "hi \xE4\xB8\xAD"},
      {"\xFF\xFE" + Utf16(u"A\u4E2D") + std::string("\0\0B\0", 4), "A\xE4\xB8\xAD"},
      {"\xFE\xFF" + Utf16(u"AB"), "AB"},  // FE FF is read little-endian too
      {"plain \xE4\xB8\xAD\xE6\x96\x87", "plain \xE4\xB8\xAD\xE6\x96\x87"},
      {"GBK \xD6\xD0\xCE\xC4", "GBK \xE4\xB8\xAD\xE6\x96\x87"},
  };
  // The FF FE case stops at the zero unit, so the trailing B is dropped. Bytes that are not valid
  // UTF-8 are read as GBK and converted.
  for (const auto& c : cases) EXPECT_EQ(DecodeTextFile(View(c.bytes)), c.text);
}

TEST(MakePreviewBlock, TextIsCutAtWholeCharactersWithin64KiBOfUtf16) {
  const std::string data = "xy";
  // 0x8001 ASCII characters, one UTF-16 unit each, are cut to 0x8000 units.
  PreviewBlock b = MakePreviewBlock(kPreviewText, View(data), std::string(0x8001, 'a'));
  EXPECT_EQ(b.kind, kPreviewText);
  EXPECT_EQ(b.data, std::vector<uint8_t>({'x', 'y'}));
  ASSERT_TRUE(b.text);
  EXPECT_EQ(b.text->size(), 0x8000u);
  // A character outside the BMP takes two units and does not fit after 0x7FFF.
  b = MakePreviewBlock(kPreviewText, View(data), std::string(0x7FFF, 'a') + "\xF0\x9F\x98\x80");
  EXPECT_EQ(b.text->size(), 0x7FFFu);
  EXPECT_FALSE(MakePreviewBlock(kPreviewDump, View(data), std::nullopt).text);
}

TEST(PreviewTexts, HeaderAndPaneText) {
  // 2048 bytes show as 2.00 KB, and a modification time of 0 prints as 1900-01-01 with no seconds.
  const std::string header = PreviewHeaderText("notes.md", 2048, PackTime(2023, 1, 10, 21, 2, 48), 0);
  EXPECT_EQ(header,
            "文件名: notes.md\r\n文件大小: 2.00 KB\r\n创建时间: 2023-01-10  21:02:48\r\n"
            "修改时间: 1900-01-01  00:00\r\n");
  const std::string data = "hi";
  const std::string notice = "预览数据仅供参考，建议您点击下面的【导出】按钮，导出后查看文件内容！\r\n";
  // A text block gives the header, the notice, a blank line, then the text. A picture puts the
  // notice before the header, and a dump replaces the notice with another message and shows no
  // text.
  EXPECT_EQ(PreviewPaneText(MakePreviewBlock(kPreviewText, View(data), std::string("hi")), "H\r\n"),
            "H\r\n" + notice + "\r\nhi");
  EXPECT_EQ(PreviewPaneText(MakePreviewBlock(kPreviewPicture, View(data), std::nullopt), "H\r\n"),
            notice + "H\r\n");
  EXPECT_EQ(PreviewPaneText(MakePreviewBlock(kPreviewDump, View(data), std::nullopt), "H\r\n"),
            "H\r\n暂时不能预览的文件，建议您点击下面的【导出】按钮，导出后查看文件内容！\r\n");
}

}  // namespace
}  // namespace trovium
