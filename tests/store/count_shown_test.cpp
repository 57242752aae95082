/*
 * Checks CountShownFiles on the small volume that Sample builds, with only the JPG type selected.
 * The call counts the files of selected types and stores that count in shown_file_count. It also
 * prunes the tree. With kDrop, any directory holding no shown file is removed. With kKeep,
 * directories stay even when they are empty, only hold directories, are deleted, or lost their
 * only file. Each case then checks that every remaining record is listed exactly once in some
 * parent's child list, and that cleared records are listed nowhere.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "content/file_type_table.h"
#include "store/volume_builder.h"

namespace trovium {
namespace {

using test::BaseVolume;
using test::Names;
using test::Put;

// root: a.jpg, skip.xyz, docs/{only.xyz}, empty/, hold/{y/{z/}}, gone/ (deleted);
// with an orphan, o.jpg under the lost-files directory.
VolumeRecord Sample(bool orphan) {
  VolumeRecord v = BaseVolume();
  Put(v, 6, kRootIndex, "a.jpg", kStateFile);
  Put(v, 7, kRootIndex, "skip.xyz", kStateFile);
  Put(v, 8, kRootIndex, "docs", kStateDir);
  Put(v, 9, 8, "only.xyz", kStateFile);
  Put(v, 10, kRootIndex, "empty", kStateDir);
  Put(v, 11, kRootIndex, "hold", kStateDir);
  Put(v, 12, 11, "y", kStateDir);
  Put(v, 13, 12, "z", kStateDir);
  Put(v, 14, kRootIndex, "gone", kStateDeletedDir);
  if (orphan) Put(v, 15, 0, "o.jpg", kStateDeletedFile);
  BuildTree(v);
  return v;
}

TEST(CountShownFiles, EmptyDirectoriesDroppedForTheTreeKeptForAListing) {
  const std::set<std::string> kept_dirs{"docs", "empty", "hold", "y", "z", "gone"};
  struct Case {
    EmptyDirs empty_dirs;
    bool orphan;
    uint32_t shown;
    std::set<std::string> names;
  } cases[] = {
      {EmptyDirs::kDrop, false, 1, {"a.jpg"}},
      {EmptyDirs::kDrop, true, 2, {"a.jpg", "o.jpg", kLostFilesName}},
      {EmptyDirs::kKeep, false, 1, {"a.jpg", "docs", "empty", "hold", "y", "z", "gone"}},
      {EmptyDirs::kKeep, true, 2, {"a.jpg", "docs", "empty", "hold", "y", "z", "gone", "o.jpg", kLostFilesName}},
  };
  // Indexed by the 8-bit type code, so 256 entries cover every code. Only JPG is selected, so
  // skip.xyz and docs/only.xyz never count as shown.
  std::vector<bool> selected(256, false);
  selected[kFileTypeJpg] = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "keep " << (c.empty_dirs == EmptyDirs::kKeep) << " orphan " << c.orphan);
    VolumeRecord v = Sample(c.orphan);
    // The count is a.jpg alone, plus o.jpg when the orphan is added: 1 or 2.
    EXPECT_EQ(CountShownFiles(v, false, selected, c.empty_dirs), c.shown);
    EXPECT_EQ(v.shown_file_count, c.shown);
    EXPECT_EQ(Names(v), c.names);
    // Every record left hangs once in its parent's child list, and nothing cleared does.
    for (uint32_t i = 1; i < v.file_count; ++i) {
      if (i == kRootIndex) continue;
      size_t listed = 0;
      // Scans the child lists of all records, not just the recorded parent, so a stray second
      // listing anywhere would be caught.
      for (const FileRecord& p : v.files) listed += std::count(p.children.begin(), p.children.end(), i);
      EXPECT_EQ(listed, IsValidRecord(v, i) ? 1u : 0u) << i;
    }
    if (c.empty_dirs == EmptyDirs::kKeep) {
      // hold and its chain y/z contain no files, so the subtree count is 0 even though kKeep
      // leaves them in the tree.
      EXPECT_EQ(GetRecord(v, 11)->subtree_file_count, 0u);
      EXPECT_EQ(GetRecord(v, 8)->child_count(), 0u);  // its file was not shown
    }
  }
}

}  // namespace
}  // namespace trovium
