// trovium-cli preview on real images: a text file prints exactly the bytes
// the Sleuth Kit's icat reads for it, a binary file's dump starts with its
// real first bytes, pictures and empty files print their lines, and a deep
// scan's found files are previewed by their first sector.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "common/tsk_truth.h"

namespace trovium {
namespace {

// Accepts tab, newline, carriage return and printable ASCII (0x20 to 0x7E) only, so an empty
// string passes; it picks the files whose preview should be their bytes unchanged.
bool PlainAscii(const std::string& bytes) {
  for (unsigned char c : bytes)
    if (!(c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E))) return false;
  return true;
}

// Writes two uppercase hex digits plus the terminator into four bytes, e.g. 0x0A gives "0A".
std::string Hex2(unsigned char c) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", c);
  return buf;
}

// The first data line of the dump of these bytes (at least 16 of them).
std::string FirstDumpLine(const std::string& bytes) {
  // Reads bytes[0] to bytes[15] unchecked, so callers pass at least 16 bytes. The width is 6 +
  // 16×3 + 1 (the wider gap before byte 8) + 5 + 16 = 76 characters, with no newline.
  std::string line = "000000";
  for (int k = 0; k < 16; ++k) line += (k == 8 ? "  " : " ") + Hex2(static_cast<unsigned char>(bytes[k]));
  line += "     ";
  for (int k = 0; k < 16; ++k) {
    const unsigned char c = static_cast<unsigned char>(bytes[k]);
    line += c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '.';
  }
  return line;
}

// The preview is always of volume 1. Stdout is returned and stderr dropped, so the exit code comes
// back through the out-parameter.
std::string Preview(const std::string& image, const std::string& path, int& exit_code) {
  const test::CommandResult r = test::RunCli("preview '" + image + "' --volume 1 --path '" + path + "' 2>/dev/null");
  exit_code = r.exit_code;
  return r.out;
}

TEST(CliPreview, TextFilesPrintTheBytesIcatReads) {
  ASSERT_TRUE(test::RequireTool("icat"));
  for (const char* name : {"fat32.img", "ntfs.img", "exfat.img"}) {
    const std::string image = test::TestDataPath(std::string("fixtures/") + name);
    int compared = 0;
    for (const test::TskEntry& e : test::TskListing(image)) {
      // Folders, deleted entries, empty files and files over 30000 bytes are left out of the
      // comparison.
      if (e.dir || e.deleted || e.size == 0 || e.size > 30000) continue;
      const std::string bytes = test::TskFileBytes(image, e.inode);
      // A read whose length differs from the listed size, or any non-text byte, would make the
      // expected output unclear, so such files are skipped.
      if (bytes.size() != e.size || !PlainAscii(bytes)) continue;
      int code = -1;
      EXPECT_EQ(Preview(image, e.path, code), bytes) << name << " " << e.path;
      EXPECT_EQ(code, 0);
      ++compared;
    }
    // Requiring three compared files per image keeps a test that skipped everything from passing.
    EXPECT_GE(compared, 3) << name;
  }
}

TEST(CliPreview, BinaryFileDumpStartsWithItsFirstBytes) {
  ASSERT_TRUE(test::RequireTool("icat"));
  const std::string image = test::TestDataPath("fixtures/fat32.img");
  for (const test::TskEntry& e : test::TskListing(image)) {
    if (e.path != "blob.raw") continue;
    const std::string bytes = test::TskFileBytes(image, e.inode);
    ASSERT_GE(bytes.size(), 16u);
    int code = -1;
    const std::string out = Preview(image, e.path, code);
    EXPECT_EQ(code, 0);
    const std::string header = "Offset  0  1  2  3  4  5  6  7   8  9  A  B  C  D  E  F                     \n";
    ASSERT_EQ(out.substr(0, header.size()), header);
    // Compares 76 characters, the first data line without its newline, against the line
    // FirstDumpLine builds from icat's bytes.
    EXPECT_EQ(out.substr(header.size(), 76), FirstDumpLine(bytes));
    // 44915 bytes: 2808 lines, the last one holding 3 bytes.
    EXPECT_EQ(out.size(), header.size() + 2807 * 77 + 77);
    // The loop stops at the first blob.raw, so the FAIL below is reached only when the listing has
    // none.
    return;
  }
  FAIL() << "fls lists no blob.raw";
}

TEST(CliPreview, PicturesEmptyFilesAndMistakes) {
  const std::string image = test::TestDataPath("fixtures/fat32.img");
  int code = -1;
  EXPECT_EQ(Preview(image, "文档/照片_2024.jpg", code), "picture (jpg), 85613 bytes\n");
  EXPECT_EQ(code, 0);
  // This path has a leading slash and still resolves. The expected text has no trailing newline.
  EXPECT_EQ(Preview(image, "/placeholder.txt", code), "空文件！");
  EXPECT_EQ(code, 0);
  const struct {
    std::string args;
    int exit_code;
  } mistakes[] = {
      {"--volume 1 --path no/such.txt", 1},
      {"--volume 1 --path Documents", 1},  // a folder
      {"--volume 9 --path todo.txt", 1},
      {"", 1},                             // neither a path nor a scan
      {"--path todo.txt", 1},
      {"--scan --volume 1 --path todo.txt --lba 3", 1},
  };
  // Each mistake must exit 1 and print nothing on stdout. Stderr is discarded here, so any message
  // is not checked.
  for (const auto& m : mistakes) {
    const test::CommandResult r = test::RunCli("preview '" + image + "' " + m.args + " 2>/dev/null");
    EXPECT_EQ(r.exit_code, m.exit_code) << m.args;
    EXPECT_EQ(r.out, "") << m.args;
  }
}

TEST(CliPreview, FoundFilesOfADeepScanByTheirFirstSector) {
  test::TempDir dir;
  const std::vector<uint8_t> jpeg = test::ReadFile(test::TestDataPath("corpus/preview/jpeg-plain.jpg"));
  const std::vector<uint8_t> mp3 = test::ReadFile(test::TestDataPath("corpus/size/mp3-id3v2.mp3"));
  ASSERT_FALSE(jpeg.empty());
  ASSERT_GE(mp3.size(), 16u);
  // Zeros, the JPEG at sector 64, the MP3 on the next free 64-sector boundary.
  const uint64_t mp3_lba = 64 + (jpeg.size() / 512 / 64 + 1) * 64;
  // The image is sized to hold the MP3 with 64 spare zero sectors before its bytes end.
  std::vector<uint8_t> image((mp3_lba + 64) * 512 + mp3.size(), 0);
  std::copy(jpeg.begin(), jpeg.end(), image.begin() + 64 * 512);
  std::copy(mp3.begin(), mp3.end(), image.begin() + mp3_lba * 512);
  const std::string path = dir.File("carve.img");
  ASSERT_TRUE(test::WriteFile(path, image));

  test::CommandResult r = test::RunCli("preview '" + path + "' --scan --lba 64 2>/dev/null");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "picture (jpg), " + std::to_string(jpeg.size()) + " bytes\n");

  r = test::RunCli("preview '" + path + "' --scan --lba " + std::to_string(mp3_lba) + " 2>/dev/null");
  EXPECT_EQ(r.exit_code, 0);
  const std::string first(mp3.begin(), mp3.begin() + 16);
  const size_t line = r.out.find('\n');
  ASSERT_NE(line, std::string::npos);
  // The MP3 previews as a dump, so the header line is skipped and the first data line is compared
  // with the dump of its first 16 bytes.
  EXPECT_EQ(r.out.substr(line + 1, 76), FirstDumpLine(first));

  // Sector 65 lies inside the JPEG, not at a file's start, so preview there exits 1.
  r = test::RunCli("preview '" + path + "' --scan --lba 65 2>/dev/null");
  EXPECT_EQ(r.exit_code, 1);
}

TEST(CliPreview, FoundArchiveShowsItsListing) {
  test::TempDir dir;
  const std::vector<uint8_t> docx = test::ReadFile(test::TestDataPath("corpus/size/docx-libreoffice.docx"));
  ASSERT_FALSE(docx.empty());
  // The docx starts at sector 64, with 64 zero sectors of slack after it.
  std::vector<uint8_t> image(128 * 512 + docx.size(), 0);
  std::copy(docx.begin(), docx.end(), image.begin() + 64 * 512);
  const std::string path = dir.File("docx.img");
  ASSERT_TRUE(test::WriteFile(path, image));
  const test::CommandResult r = test::RunCli("preview '" + path + "' --scan --lba 64 2>/dev/null");
  EXPECT_EQ(r.exit_code, 0);
  // Every entry of the package is listed, as unzip names them.
  ASSERT_TRUE(test::RequireTool("unzip"));
  const std::string names = test::RunCommand("unzip -Z1 '" + test::TestDataPath("corpus/size/docx-libreoffice.docx") + "'").out;
  ASSERT_FALSE(names.empty());
  size_t from = 0;
  // Each line of unzip -Z1 is one entry name, and only names ended by a newline are checked.
  for (size_t nl; (nl = names.find('\n', from)) != std::string::npos; from = nl + 1)
    EXPECT_NE(r.out.find(names.substr(from, nl - from)), std::string::npos) << names.substr(from, nl - from);
}

}  // namespace
}  // namespace trovium
