// The file lists' column texts and the rules of a new listing.

#include <gtest/gtest.h>

#include "app/list_text.h"

namespace trovium::app {
namespace {

// Pins the file list's column texts and the rules for a new listing through fixed cases. Sizes
// show in KB, right-aligned in ten columns and never cut, so 5 TiB prints all 13 characters.
// Directories get six blanks. 1023 bytes show 1 KB, and the step from 1 to 2 KB falls between 1523
// and 1524 bytes. Time 0 shows without seconds. Icon extensions are upper-cased from the last dot.
// Picture names match six extensions in any case, but not jpeg or tiff. A sort announcement comes
// only from 110000 files up, counted in ten-thousands, so 1000000 gives 100.
TEST(ListText, SizeColumn) {
  const struct {
    uint64_t size;
    bool dir;
    const char* text;
  } cases[] = {
      {0, true, "      "},          {123456, true, "      "},       {0, false, "      0 KB"},
      {1, false, "      1 KB"},     {1023, false, "      1 KB"},   {1024, false, "      1 KB"},
      {1523, false, "      1 KB"},  {1524, false, "      2 KB"},   {2047, false, "      2 KB"},
      {10 << 20, false, "  10240 KB"}, {uint64_t{5} << 40, false, "5368709120 KB"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.size, c.dir), c.text) << c.size;
}

TEST(ListText, TimeColumn) {
  EXPECT_EQ(TimeText(0), "1900-01-01  00:00");
  EXPECT_EQ(TimeText(PackTime(2021, 3, 7, 9, 5, 2)), "2021-03-07  09:05:02");
  EXPECT_EQ(TimeText(PackTime(1980, 1, 1, 0, 0, 0)), "1980-01-01  00:00:00");
}

TEST(ListText, ThumbnailDirectoryCell) { EXPECT_EQ(ThumbDirText("照片", 12), "照片  (12个文件)"); }

TEST(ListText, IconExtensionByLastDot) {
  const struct {
    const char* name;
    const char* ext;
  } cases[] = {{"photo.jpg", "JPG"}, {"archive.tar.Gz", "GZ"}, {"a.txt", ""},   {".bashrc", ""},
               {"noext", ""},        {"ab.c", "C"},             {"ab.", ""},      {"报告.docx", "DOCX"}};
  for (const auto& c : cases) EXPECT_EQ(IconExtension(c.name), c.ext) << c.name;
}

TEST(ListText, PictureNames) {
  for (const char* yes : {"b.jpg", "X.BMP", "a.b.png", "i.ico", "g.Gif", "t.tif"}) EXPECT_TRUE(IsPictureName(yes)) << yes;
  for (const char* no : {"a.txt", "jpg", "p.jpeg", "t.tiff", "x.jpg.zip"}) EXPECT_FALSE(IsPictureName(no)) << no;
}

TEST(ListText, SortAnnouncement) {
  EXPECT_EQ(SortAnnounceCount(109999), 0u);
  EXPECT_EQ(SortAnnounceCount(110000), 11u);
  EXPECT_EQ(SortAnnounceCount(1000000), 100u);
  EXPECT_EQ(SortStartText(11), "排序文件共11万个，可能需要几秒钟时间排序，请稍等！");
}

}  // namespace
}  // namespace trovium::app
