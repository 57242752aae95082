// Names a FAT file system refuses ("?" and ":") are written under cleaned
// names, onto a FAT image mounted through fusefat and read back with mtools;
// names it accepts stay as they are.

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "common/test_support.h"
#include "export/privileged_support.h"
#include "export/save_current.h"
#include "export/synthetic_volume.h"

namespace trovium {
namespace {

// Progress sink that shows nothing and answers true to every report it is given.
struct SilentView : ProgressView {
  bool Tick(const ProgressReport*) override { return true; }
};

TEST(FatNamesPrivilegedTest, RefusedNamesAreCleanedAcceptedOnesKept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount through FUSE";
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
  for (const char* tool : {"mkfs.fat", "fusefat", "mdir", "mcopy"}) ASSERT_TRUE(test::RequireTool(tool));
  // Makes mtools skip its consistency checks on the image, which mkfs.fat built and fusefat then
  // wrote.
  setenv("MTOOLS_SKIP_CHECK", "1", 1);

  test::TempDir dir;
  test::SyntheticVolume v(dir.File("src.img"));
  const uint32_t docs = v.Dir(kRootIndex, "docs");
  v.File(docs, "a?b.txt", test::Bytes(3000, 1));
  // The ':' here and the '?' in "a?b.txt" are refused by FAT, while "plain.txt" is accepted and
  // must keep its name.
  v.File(docs, "con:x", test::Bytes(700, 2));
  v.File(docs, "plain.txt", test::Bytes(100, 3));
  // A folder with a refused name, so its name must be cleaned too and in.txt must land below the
  // cleaned folder.
  const uint32_t odd = v.Dir(docs, "q?dir");
  v.File(odd, "in.txt", test::Bytes(50, 4));
  FoundFileStore store;
  const uint32_t volume = v.Publish(store);

  const std::string fat = dir.File("fat.img");
  // With -C, mkfs.fat creates the image file, and 16384 is its size in 1 KiB blocks: a 16 MiB
  // FAT16 volume.
  ASSERT_TRUE(test::Run({"mkfs.fat", "-F", "16", "-C", fat, "16384"}));
  test::FuseMount mount;
  ASSERT_TRUE(test::MountFusefat(fat, dir.File("mnt"), mount));

  ScriptedPrompt prompt;
  RecordRequest request;
  request.store = &store;
  request.source = v.Source();
  request.volume = volume;
  request.record = docs;
  request.prompt = &prompt;
  SilentView view;
  ExportTotals totals;
  // The dialog callback only sends the output to the mount point; the record is docs, so its whole
  // subtree is exported.
  ASSERT_TRUE(ExportCurrent(request, [&](uint32_t, uint64_t, ExportChoice& c) {
    c.out_dir = mount.point;
    return true;
  }, view, &totals));
  // Four files: a?b.txt, con:x, plain.txt and q?dir/in.txt.
  EXPECT_EQ(totals.files_recovered, 4u);
  EXPECT_EQ(totals.files_failed, 0u);
  // Unmount before mtools reads the image, so every write made through fusefat is in the file.
  ASSERT_TRUE(mount.Unmount());

  std::string listing;
  // With -/ mdir lists recursively and with -b it prints one full "::/..." path per line, which
  // the patterns below match.
  ASSERT_TRUE(test::Run({"mdir", "-i", fat, "-/", "-b", "::/docs"}, &listing));
  struct Expected {
    const char* pattern;
    std::vector<uint8_t> bytes;
  } expected[] = {
      {"::/docs/a[0-9]b\\.txt", test::Bytes(3000, 1)},
      {"::/docs/con[0-9]x", test::Bytes(700, 2)},
      {"::/docs/plain\\.txt", test::Bytes(100, 3)},
      {"::/docs/q[0-9]dir/in\\.txt", test::Bytes(50, 4)},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.pattern);
    std::smatch m;
    // Each pattern must match a whole listing line; a refused character must come out as one digit
    // with the rest of the name kept, and group 2 is the exact path that mdir printed.
    ASSERT_TRUE(std::regex_search(listing, m, std::regex(std::string("(^|\n)(") + e.pattern + ")\n"))) << listing;
    std::string content;
    // Copies that path to stdout ("-"), so the content can be compared with the bytes the
    // synthetic volume held.
    ASSERT_TRUE(test::Run({"mcopy", "-n", "-i", fat, m[2].str(), "-"}, &content));
    EXPECT_EQ(std::vector<uint8_t>(content.begin(), content.end()), e.bytes);
  }
}

}  // namespace
}  // namespace trovium
