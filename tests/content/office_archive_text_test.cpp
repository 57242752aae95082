// OOXML part text and archive listings from archives built in memory,
// including an entry that inflates far past what is read and RAR blocks
// that cannot move the walk on.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "content/office_readers.h"
#include "content/office_text.h"
#include "core/zip_memory.h"
#include "office_test_files.h"

namespace trovium {
namespace {

using test::BuildZip;
using test::Put16;
using test::Put32;

std::optional<std::string> Text(const std::vector<uint8_t>& b, uint8_t code) {
  return ExtractPreviewText(ByteView(b.data(), b.size()), code);
}

std::string Xml(const std::string& s) { return XmlTextNodes(ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size())); }

TEST(OoxmlText, TextNodesAreJoinedAsTheyStand) {
  EXPECT_EQ(Xml("<r><t>ab</t><t>x</t><t a=\"q\">cd</t></r>tail"), "abxcd");  // nothing after the last tag
  EXPECT_EQ(Xml("lead<a>b</a>"), "leadb");
  EXPECT_EQ(Xml("<t>&amp;</t>"), "&amp;");  // entities stay as written
  // Paragraphs and string items keep their words apart.
  EXPECT_EQ(Xml("<w:p><w:r><w:t>one</w:t></w:r></w:p><w:p></w:p><w:p><w:t>two</w:t></w:p>"), "one\r\ntwo\r\n");
  EXPECT_EQ(Xml("<si><t>a</t></si><si><t>b</t></si>"), "a\r\nb\r\n");
  EXPECT_EQ(Xml("<a><b"), "");
}

// Pads a small archive to the 1024 bytes a preview needs with a comment-free
// stored filler entry.
std::vector<test::ZipItem> WithFiller(std::vector<test::ZipItem> items) {
  items.push_back({"filler.bin", std::string(1200, 'f'), false});
  return items;
}

TEST(OoxmlText, PartChosenByCode) {
  const auto zip = BuildZip(WithFiller({{"word/document.xml", "<w:p><w:t>\r\nbody</w:t></w:p>"},
                                        {"xl/sharedStrings.xml", "<si><t>cell</t></si>"}}));
  EXPECT_EQ(Text(zip, 37).value_or("-"), "body\r\n");  // leading line breaks removed
  EXPECT_EQ(Text(zip, 38).value_or("-"), "cell\r\n");
  EXPECT_FALSE(Text(zip, 89).has_value());  // no slides
  EXPECT_FALSE(Text(std::vector<uint8_t>(2000, 'x'), 37).has_value());
}

TEST(OoxmlText, SlidesOneToNineteenOnly) {
  std::vector<test::ZipItem> items;
  for (int d = 1; d <= 25; ++d) items.push_back({"ppt/slides/slide" + std::to_string(d) + ".xml", "<a:p><a:t>S" + std::to_string(d) + "</a:t></a:p>"});
  const auto text = Text(BuildZip(WithFiller(items)), 89);
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("S1\r\n"), std::string::npos);
  EXPECT_NE(text->find("S19\r\n"), std::string::npos);
  EXPECT_EQ(text->find("S20"), std::string::npos);
}

TEST(OoxmlText, AnEntryThatInflatesWithoutEndIsReadOnlyToTheLimit) {
  // 64 MiB of XML that deflates to a few hundred KiB, its declared size in
  // both headers then made 4 GiB - 1: only the first 640 KiB are inflated.
  const std::string unit = "<w:t a=\"" + std::string(111, 'a') + "\">w</w:t>";  // 128 bytes, one character
  std::string xml;
  xml.reserve(64u << 20);
  while (xml.size() < (64u << 20)) xml += unit;
  auto zip = BuildZip({{"word/document.xml", xml}});
  ASSERT_GT(zip.size(), 1024u);
  const size_t central = test::ZipCentralHeaderOf(zip, "word/document.xml");
  ASSERT_NE(central, std::string::npos);
  Put32(zip, central + 24, 0xFFFFFFFF);
  Put32(zip, 22, 0xFFFFFFFF);  // the local header
  std::vector<uint8_t> part;
  ASSERT_TRUE(ReadZipEntryPrefix(ByteView(zip.data(), zip.size()), "word/document.xml", 0xA0000, part));
  EXPECT_EQ(part.size(), 0xA0000u);
  const auto text = Text(zip, 37);
  ASSERT_TRUE(text.has_value());
  ASSERT_EQ(unit.size(), 128u);
  EXPECT_EQ(text->size(), 0xA0000u / 128);
  EXPECT_EQ(text->find_first_not_of('w'), std::string::npos);
}

TEST(ZipListing, LineLayoutAndLeftOutEntries) {
  auto zip = BuildZip(WithFiller({{"five.txt", std::string(100, 'a'), false},
                                  {"half.txt", std::string(100, 'b'), false},
                                  {"dir/", "", false},
                                  {"tiny.txt", std::string(100000, 'c'), true}}));
  // Declared compressed sizes of 5 and 50 bytes for 100.
  Put32(zip, test::ZipCentralHeaderOf(zip, "five.txt") + 20, 5);
  Put32(zip, test::ZipCentralHeaderOf(zip, "half.txt") + 20, 50);
  const auto text = Text(zip, 61);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "压缩率  文件最后修改时间   文件名\r\n"
            "5%      2024-01-02 03:04   five.txt\r\n"
            "50%     2024-01-02 03:04   half.txt\r\n"
            "100%    2024-01-02 03:04   filler.bin\r\n");
}

TEST(ZipListing, CutAt65536Characters) {
  std::vector<test::ZipItem> items;
  for (int i = 0; i < 3000; ++i) items.push_back({"entry-" + std::to_string(100000 + i) + std::string(30, 'n'), "x", false});
  const auto text = Text(BuildZip(items), 61);
  ASSERT_TRUE(text.has_value());
  const size_t chars = static_cast<size_t>(
      std::count_if(text->begin(), text->end(), [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
  EXPECT_EQ(chars, 65536u);
  EXPECT_NE(text->find("entry-100000"), std::string::npos);
  EXPECT_EQ(text->find("entry-102999"), std::string::npos);
}

// A RAR 4 archive: marker, archive header, the file blocks, end block.
struct RarFile {
  std::string name;
  uint32_t packed, unpacked;
  uint16_t flags = 0x8000;
  int16_t header_size = -1;  // -1: the true size
};

std::vector<uint8_t> Rar(const std::vector<RarFile>& files, bool end_block = true) {
  std::vector<uint8_t> b = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
  const std::vector<uint8_t> archive = {0xCF, 0x90, 0x73, 0x00, 0x00, 0x0D, 0x00, 0, 0, 0, 0, 0, 0};
  b.insert(b.end(), archive.begin(), archive.end());
  for (const RarFile& f : files) {
    const size_t at = b.size();
    const uint16_t size = static_cast<uint16_t>(f.header_size >= 0 ? f.header_size : 32 + f.name.size());
    b.resize(at + 32, 0);
    b[at + 2] = 0x74;
    Put16(b, at + 3, f.flags);
    Put16(b, at + 5, size);
    Put32(b, at + 7, f.packed);
    Put32(b, at + 11, f.unpacked);
    Put16(b, at + 20, (3 << 11) | (4 << 5) | 5);           // 03:04:10
    Put16(b, at + 22, ((2024 - 1980) << 9) | (1 << 5) | 2);  // 2024-01-02
    Put16(b, at + 26, static_cast<uint16_t>(f.name.size()));
    for (const char c : f.name) b.push_back(static_cast<uint8_t>(c));
    b.resize(b.size() + std::min<uint32_t>(f.packed, 4096), 'd');  // a huge size is a cut archive
  }
  if (end_block) {
    const std::vector<uint8_t> end = {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};
    b.insert(b.end(), end.begin(), end.end());
  }
  b.resize(std::max<size_t>(b.size(), 1100), 0);
  return b;
}

constexpr const char* kHead = "压缩率  文件最后修改时间   文件名\r\n";

TEST(RarListing, FileBlocksListed) {
  const auto text = Text(Rar({{"a.txt", 5, 100},
                              {"zero.txt", 0, 100},        // r 0 is still listed
                              {"empty.txt", 0, 0},         // unpacked size 0 is not
                              {"big.bin", 4, 10, 0x8100},  // large sizes: not listed
                              {std::string(261, 'n'), 1, 1},
                              {"\xE4\xB8\xAD.txt", 300, 100}}),
                         62);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, std::string(kHead) +
                       "5%      2024-01-02 03:04   a.txt\r\n"
                       "0%      2024-01-02 03:04   zero.txt\r\n"
                       "300%    2024-01-02 03:04   \xE4\xB8\xAD.txt\r\n");
}

TEST(RarListing, HeaderSizesBelowSevenEndTheWalk) {
  for (const int16_t size : {0, 1, 6}) {
    const auto text = Text(Rar({{"a.txt", 5, 100}, {"b.txt", 0, 100, 0x0000, size}, {"c.txt", 5, 100}}, false), 62);
    ASSERT_TRUE(text.has_value()) << size;
    EXPECT_EQ(*text, std::string(kHead) + "5%      2024-01-02 03:04   a.txt\r\n") << size;
  }
  // Not a RAR at all, and a walk that runs off the end.
  EXPECT_FALSE(Text(std::vector<uint8_t>(2000, 0), 62).has_value());
  auto cut = Rar({{"a.txt", 0x7FFFFFFF, 100}}, false);
  EXPECT_EQ(Text(cut, 62).value_or("-"), std::string(kHead) + "2147483647%    2024-01-02 03:04   a.txt\r\n");
}

}  // namespace
}  // namespace trovium
