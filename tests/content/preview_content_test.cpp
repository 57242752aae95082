/*
 * Tests the preview and thumbnail builders. Each preview call first goes through
 * LimitPreviewRequest, which can cut the read size and turn the type code into kPreviewDump;
 * BuildPreviewContent then picks a picture, text or dump block. PreviewTypeCode remaps unknown
 * codes by file name, and IsPictureData checks leading signatures. Thumbnails need a codec
 * installed through SetPictureCodec, which the fixture does before each test and undoes after it.
 */
#include "content/preview_content.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fake_picture_codec.h"
#include "content/file_type_table.h"
#include "content/picture_codec.h"

namespace trovium {
namespace {

// Uses size() rather than a terminating NUL, so literals with embedded zero bytes keep their full
// length.
ByteView View(const std::string& s) { return ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// Clamps the request with LimitPreviewRequest before building, so each case sees the size and type
// code a real scan would.
PreviewBlock Preview(uint8_t code, const std::string& bytes) {
  PreviewRequest r;
  r.size = bytes.size();
  r.type_code = code;
  return BuildPreviewContent(LimitPreviewRequest(r), View(bytes));
}

// Writes each code unit low byte first, so u'H' (0x0048) becomes 48 00; prefixed with FF FE, this
// gives little-endian UTF-16 text.
std::string Utf16(const std::u16string& s) {
  std::string out;
  for (char16_t u : s) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

constexpr uint8_t kUnknown = 238;
constexpr uint8_t kExe = kFileTypeExe;  // neither picture, text nor office

// Rows are matched in order of precedence: a picture code beats content, a text code forces
// decoding, and only then is the content itself tested.
TEST(PreviewKindChoice, FirstCaseThatAppliesWins) {
  const std::string binary("\x4D\x5A\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xFF\xFF", 14);
  const std::string utf16 = "\xFF\xFE" + Utf16(u"Hi there");
  const struct {
    uint8_t code;
    std::string bytes;
    PreviewKind kind;
    std::optional<std::string> text;
  } cases[] = {
      {kFileTypeJpg, "plain words", kPreviewPicture, std::nullopt},  // a picture code wins over content
      {kFileTypeIco, binary, kPreviewPicture, std::nullopt},
      {kFileTypeTxt, "hi", kPreviewText, "hi"},                       // a 2-byte text file is text
      {kFileTypeCss, binary, kPreviewText, std::string("MZ\xEF\xBF\xBD")},  // text type: decoded whatever it holds
      {kUnknown, std::string("A\0", 2), kPreviewDump, std::nullopt},     // 41 00: a dump
      {kUnknown, "a line of text\r\n", kPreviewText, "a line of text\r\n"},
      {kExe, "GBK \xD6\xD0\xCE\xC4", kPreviewText, "GBK \xE4\xB8\xAD\xE6\x96\x87"},
      {kExe, utf16, kPreviewText, "Hi there"},
      {kExe, binary, kPreviewDump, std::nullopt},
      {kExe, std::string(0x20000, 'a'), kPreviewDump, std::nullopt},  // too long for the byte test
      {kExe, "\xFF\xFE" + Utf16(std::u16string(640, u'x')), kPreviewDump, std::nullopt},  // 1282 bytes: too long
  };
  for (const auto& c : cases) {
    const PreviewBlock b = Preview(c.code, c.bytes);
    EXPECT_EQ(b.kind, c.kind) << int(c.code) << " " << c.bytes.substr(0, 16);
    EXPECT_EQ(b.text, c.text) << int(c.code) << " " << c.bytes.substr(0, 16);
    // Whatever kind is chosen, the block's data keeps the input bytes unchanged.
    EXPECT_EQ(b.data, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
  }
}

// Pictures up to 0x2000000 bytes are kept whole; one byte more cuts the read to 0x100000 and makes
// the file a dump. Large text files get the same treatment. Unknown codes always become dumps, and
// a small one keeps its full size.
TEST(PreviewLimits, LargeFilesAndUnknownTypesBecomeDumps) {
  const struct {
    uint64_t size;
    uint8_t code;
    uint64_t read;
    uint8_t as;
  } cases[] = {
      {0, kFileTypeJpg, 0, kFileTypeJpg},
      {0x2000000, kFileTypeJpg, 0x2000000, kFileTypeJpg},
      {0x2000001, kFileTypeJpg, 0x100000, kPreviewDump},
      {40ull << 20, kFileTypeTxt, 0x100000, kPreviewDump},
      {5ull << 30, kUnknown, 0x100000, kPreviewDump},
      {100, kUnknown, 100, kPreviewDump},
      {100, kFileTypeTxt, 100, kFileTypeTxt},
  };
  for (const auto& c : cases) {
    PreviewRequest r;
    r.size = c.size;
    r.type_code = c.code;
    const PreviewRequest limited = LimitPreviewRequest(r);
    EXPECT_EQ(limited.size, c.read) << c.size;
    EXPECT_EQ(limited.type_code, c.as) << c.size;
  }
}

// A leading JPEG signature does not help here, because the limit already replaced the type code
// with kPreviewDump.
TEST(PreviewLimits, FortyMiBJpegShowsTheDumpOfItsFirstMiB) {
  PreviewRequest r;
  r.size = 40ull << 20;
  r.type_code = kFileTypeJpg;
  r = LimitPreviewRequest(r);
  std::vector<uint8_t> first(r.size, 0);
  first[0] = 0xFF, first[1] = 0xD8, first[2] = 0xFF, first[3] = 0xE0;
  const PreviewBlock b = BuildPreviewContent(r, ByteView(first.data(), first.size()));
  EXPECT_EQ(b.kind, kPreviewDump);
  EXPECT_EQ(b.data.size(), 0x100000u);
}

// The request's size is left at its default and no bytes are given, so the fixed message fills
// both text and data.
TEST(PreviewLimits, EmptyFileIsAnsweredWithItsText) {
  PreviewRequest r;
  r.type_code = kFileTypeJpg;
  const PreviewBlock b = BuildPreviewContent(r, ByteView());
  EXPECT_EQ(b.kind, kPreviewText);
  EXPECT_EQ(b.text, std::string("空文件！"));
  EXPECT_EQ(std::string(b.data.begin(), b.data.end()), "空文件！");
}

// The ".LOG" case shows that names are matched without regard to case. A known code is kept
// whatever the name says.
TEST(PreviewTypeCode, UnknownTypesWithTextNamesReadAsText) {
  EXPECT_EQ(PreviewTypeCode(kUnknown, "notes.LOG"), kFileTypeH);
  EXPECT_EQ(PreviewTypeCode(kUnknown, "data.bin"), kUnknown);
  EXPECT_EQ(PreviewTypeCode(kFileTypeJpg, "photo.txt"), kFileTypeJpg);
}

// Short inputs and partial prefixes such as "GIF7" are rejected, as well as full signatures of
// non-picture formats.
TEST(IsPictureData, Signatures) {
  const struct {
    std::string bytes;
    bool picture;
  } cases[] = {
      {"\xFF\xD8\xFF\xE0", true},
      {"BM\x36\x00", true},
      {"\x89PNG\r\n", true},
      {"GIF89a", true},
      {std::string("II*\0", 4), true},
      {std::string("MM\0*", 4), true},
      {std::string("\0\0\1\0\0\0\0\0", 8), true},  // icon header
      {std::string("\0\0\2\0\0\1\0", 7), true},
      {std::string("\0\0\1\0\0\2\0\0", 8), false},
      {"GIF7", false},
      {"\xFF", false},
      {"", false},
      {"PK\3\4", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPictureData(View(c.bytes)), c.picture) << c.bytes.size();
}

// The longer side becomes 118 and the other is scaled and truncated: 100*118/300 = 39.33 gives 39.
// It never drops below 1, so 3*118/4000 = 0.09 gives 1. Sides up to 118 are left as they are.
TEST(ThumbnailSize, LongerSideBecomes118) {
  EXPECT_EQ(ThumbnailSize({100, 300}), (PictureSize{39, 118}));
  EXPECT_EQ(ThumbnailSize({300, 100}), (PictureSize{118, 39}));
  EXPECT_EQ(ThumbnailSize({100, 100}), (PictureSize{100, 100}));
  EXPECT_EQ(ThumbnailSize({118, 118}), (PictureSize{118, 118}));
  EXPECT_EQ(ThumbnailSize({119, 119}), (PictureSize{118, 118}));
  EXPECT_EQ(ThumbnailSize({4000, 3}), (PictureSize{118, 1}));
}

// Clearing the codec in TearDown keeps the global pointer from outliving codec_.
class Thumbnail : public ::testing::Test {
 protected:
  void SetUp() override { SetPictureCodec(&codec_); }
  void TearDown() override { SetPictureCodec(nullptr); }
  std::optional<PreviewBlock> Make(uint8_t code, const std::string& bytes) {
    PreviewRequest r;
    r.kind = 0;
    r.size = bytes.size();
    r.type_code = code;
    return BuildThumbnailContent(r, View(bytes));
  }
  FakeCodec codec_;
};

TEST_F(Thumbnail, PicturesAreScaledAndEncoded) {
  std::optional<PreviewBlock> b = Make(kFileTypePng, FakePicture(100, 300));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->kind, kPreviewPicture);
  EXPECT_FALSE(b->text);
  EXPECT_EQ(codec_.encoded, (PictureSize{39, 118}));
  // The fake codec's output holds the encoded width and height, which proves the scaled size
  // reached the encoder.
  EXPECT_EQ(b->data, std::vector<uint8_t>({0xFF, 0xD8, 39, 118}));
  ASSERT_TRUE(Make(kFileTypeJpg, FakePicture(100, 100)));
  EXPECT_EQ(codec_.encoded, (PictureSize{100, 100}));
}

TEST_F(Thumbnail, FailuresGiveNothing) {
  EXPECT_FALSE(Make(kFileTypeJpg, "\xFF\xD8not a picture"));  // does not decode
  // The counter stays at 1 through the next two calls, so a missing signature or a non-picture
  // code returns before any decode.
  EXPECT_EQ(codec_.decodes, 1);
  EXPECT_FALSE(Make(kFileTypeJpg, "JFIF" + FakePicture(10, 10)));  // no picture signature: not decoded
  EXPECT_FALSE(Make(kExe, FakePicture(10, 10)));                   // not a picture code
  EXPECT_EQ(codec_.decodes, 1);
  codec_.fail_encode = true;
  EXPECT_FALSE(Make(kFileTypeJpg, FakePicture(10, 10)));
  // The codec is removed before fail_encode is reset, so the last call can fail only because no
  // codec is installed.
  SetPictureCodec(nullptr);
  codec_.fail_encode = false;
  EXPECT_FALSE(Make(kFileTypeJpg, FakePicture(10, 10)));  // no codec installed
}

TEST_F(Thumbnail, OfficeDocumentsNeedAZipOrOle2Signature) {
  // Whatever the document's text, data that starts otherwise is never read for it.
  EXPECT_FALSE(Make(kFileTypeDocx, "MZ" + std::string(2000, 'a')));
  EXPECT_FALSE(Make(kFileTypeDoc, std::string(2000, 'a')));
}

}  // namespace
}  // namespace trovium
