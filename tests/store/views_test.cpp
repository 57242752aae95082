/*
 * Checks SplitExistingDeleted, which keeps the existing entries in the given volume as view 1 and
 * returns the deleted ones as view 2. Directories are carried along as needed to reach the entries
 * below them. The tests compare the names left in each view, check that every remaining record
 * still leads to the root, and cover empty directories and the lost-files folder. They also check
 * that DeepCopyVolume shares no records and that KeepOnlyRecycleBin reduces a volume to the
 * recycle bin tree.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store/volume_builder.h"

namespace trovium {
namespace {

using test::BaseVolume;
using test::Names;
using test::Put;

// root: docs/{a.doc, old.doc (deleted), gone/ (deleted dir){g.doc}}, 回收站 (deleted dir){S-1/{$R1.doc}}, empty/
VolumeRecord Sample() {
  VolumeRecord v = BaseVolume();
  Put(v, 6, kRootIndex, "docs", kStateDir);
  Put(v, 7, 6, "a.doc", kStateFile);
  Put(v, 8, 6, "old.doc", kStateDeletedFile);
  Put(v, 9, 6, "gone", kStateDeletedDir);
  Put(v, 10, 9, "g.doc", kStateDeletedFile);
  Put(v, 11, kRootIndex, kRecycleBinName, kStateDeletedDir);
  Put(v, 12, 11, "S-1", kStateDeletedDir);
  Put(v, 13, 12, "$R1.doc", kStateDeletedFile);
  Put(v, 14, kRootIndex, "empty", kStateDir);
  BuildTree(v);
  return v;
}

TEST(Views, SplitPutsDeletedEntriesAndTheRecycleBinOnlyInTheDeletedView) {
  VolumeRecord v = Sample();
  // v is reduced in place to the existing view; the deleted view is returned.
  VolumeRecord w = SplitExistingDeleted(v);
  EXPECT_EQ(v.view, 1);
  EXPECT_EQ(w.view, 2);
  EXPECT_EQ(Names(v), (std::set<std::string>{"docs", "a.doc"}));
  // docs is existing but appears here because it leads to deleted entries; the recycle bin tree
  // appears only here.
  EXPECT_EQ(Names(w), (std::set<std::string>{"docs", "old.doc", "gone", "g.doc", kRecycleBinName, "S-1", "$R1.doc"}));
  for (const VolumeRecord* x : {&v, &w})
    for (uint32_t i = 1; i < x->file_count; ++i)
      if (GetRecord(*x, i)) {
        // Every record left reaches the root, so no view holds a dangling subtree.
        EXPECT_EQ(PathToRoot(*x, i).back(), kRootIndex);
      }
}

// root: docs/{a.jpg, old.jpg (deleted), gone/ (deleted, empty), onlydel/{x.jpg (deleted)}, empty/},
// hold/{y/{z/}}, olddir/ (deleted){inner/ (deleted)}; the lost-files directory stays empty.
VolumeRecord DirSample() {
  VolumeRecord v = BaseVolume();
  Put(v, 6, kRootIndex, "docs", kStateDir);
  Put(v, 7, 6, "a.jpg", kStateFile);
  Put(v, 8, 6, "old.jpg", kStateDeletedFile);
  Put(v, 9, 6, "gone", kStateDeletedDir);
  Put(v, 10, 6, "onlydel", kStateDir);
  Put(v, 11, 10, "x.jpg", kStateDeletedFile);
  Put(v, 12, 6, "empty", kStateDir);
  Put(v, 13, kRootIndex, "hold", kStateDir);
  Put(v, 14, 13, "y", kStateDir);
  Put(v, 15, 14, "z", kStateDir);
  Put(v, 16, kRootIndex, "olddir", kStateDeletedDir);
  Put(v, 17, 16, "inner", kStateDeletedDir);
  BuildTree(v);
  return v;
}

TEST(Views, EmptyDirectoriesInTheSplitViews) {
  struct Case {
    EmptyDirs empty_dirs;
    std::set<std::string> existing, deleted;
  } cases[] = {
      {EmptyDirs::kDrop, {"docs", "a.jpg"}, {"docs", "old.jpg", "onlydel", "x.jpg", "olddir", "inner"}},
      // Every existing directory in the existing view; every deleted one in
      // the deleted view, with the existing ones that lead to deleted entries.
      {EmptyDirs::kKeep,
       {"docs", "a.jpg", "onlydel", "empty", "hold", "y", "z"},
       {"docs", "old.jpg", "gone", "onlydel", "x.jpg", "olddir", "inner"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.empty_dirs == EmptyDirs::kKeep ? "keep" : "drop");
    VolumeRecord v = DirSample();
    VolumeRecord w = SplitExistingDeleted(v, c.empty_dirs);
    EXPECT_EQ(Names(v), c.existing);
    EXPECT_EQ(Names(w), c.deleted);
    for (const VolumeRecord* x : {&v, &w})
      for (uint32_t i = 1; i < x->file_count; ++i)
        if (GetRecord(*x, i)) {
          EXPECT_EQ(PathToRoot(*x, i).back(), kRootIndex);
        }
  }
}

// Files whose folder could not be read sit in the lost-files folder, existing
// or deleted: each view keeps those of its kind, and the folder only with them.
TEST(Views, LostFilesGoToTheViewOfTheirKind) {
  struct Case {
    std::vector<std::pair<std::string, uint16_t>> lost;  // name, state
    std::set<std::string> existing, deleted;
  } cases[] = {
      {{{"here.doc", kStateFile}, {"gone.doc", kStateDeletedFile}},
       {"docs", "a.doc", kLostFilesName, "here.doc"},
       {"docs", "old.doc", "gone", "g.doc", kRecycleBinName, "S-1", "$R1.doc", kLostFilesName, "gone.doc"}},
      {{{"here.doc", kStateFile}},
       {"docs", "a.doc", kLostFilesName, "here.doc"},
       {"docs", "old.doc", "gone", "g.doc", kRecycleBinName, "S-1", "$R1.doc"}},
  };
  for (const Case& c : cases) {
    VolumeRecord v = Sample();
    uint32_t at = 20;
    // Lost files hang below kLostIndex before the tree is rebuilt.
    for (const auto& [name, state] : c.lost) Put(v, at++, kLostIndex, name, state);
    BuildTree(v);
    VolumeRecord w = SplitExistingDeleted(v);
    EXPECT_EQ(Names(v), c.existing);
    EXPECT_EQ(Names(w), c.deleted);
  }
}

TEST(Views, DeepCopySharesNothing) {
  VolumeRecord v = Sample();
  VolumeRecord w = DeepCopyVolume(v);
  w.files[7].name = "changed";
  w.files[6].children.push_back(99);
  EXPECT_EQ(GetRecord(v, 7)->name, "a.doc");
  // docs still has its three children after w's list grew.
  EXPECT_EQ(GetRecord(v, 6)->child_count(), 3u);
}

TEST(Views, KeepOnlyTheRecycleBin) {
  VolumeRecord out;
  ASSERT_TRUE(KeepOnlyRecycleBin(Sample(), out));
  EXPECT_EQ(Names(out), (std::set<std::string>{kRecycleBinName, "S-1", "$R1.doc"}));
  // The root's only child is the recycle bin, index 11.
  EXPECT_EQ(GetRecord(out, kRootIndex)->children, std::vector<uint32_t>{11});

  VolumeRecord no_files = BaseVolume();
  Put(no_files, 6, kRootIndex, kRecycleBinName, kStateDeletedDir);
  BuildTree(no_files);
  // A recycle bin with no files below it gives false and an out volume with file_count 0.
  EXPECT_FALSE(KeepOnlyRecycleBin(no_files, out));
  EXPECT_EQ(out.file_count, 0u);
}

}  // namespace
}  // namespace trovium
