/*
 * Tests the check marks of a small volume tree. It covers ToggleCheck on files and directories,
 * with marks carried upward as partly or fully checked. It also covers a filter flag that hides
 * records from toggles and totals, and NormaliseChecks recomputing directory marks with or without
 * the filter. Finally it checks SetFileChecks, which sets many files at once. Tree builds records
 * 6 to 11 below the root and calls BuildTree before any test uses it.
 */
#include <gtest/gtest.h>

#include "store/check_state.h"
#include "store/volume_builder.h"

namespace trovium {
namespace {

using test::BaseVolume;
using test::Put;

// root: d/{a.jpg, s/{b.jpg, c.jpg}}, e.jpg
VolumeRecord Tree() {
  VolumeRecord v = BaseVolume();
  Put(v, 6, kRootIndex, "d", kStateDir);
  Put(v, 7, 6, "a.jpg", kStateFile, false, 10);
  Put(v, 8, 6, "s", kStateDir);
  Put(v, 9, 8, "b.jpg", kStateFile, false, 20);
  Put(v, 10, 8, "c.jpg", kStateFile, false, 40);
  Put(v, 11, kRootIndex, "e.jpg", kStateFile, false, 80);
  BuildTree(v);
  return v;
}

uint16_t Check(const VolumeRecord& v, uint32_t i) { return GetRecord(v, i)->check(); }

TEST(CheckState, TogglingAFileUpdatesAncestors) {
  VolumeRecord v = Tree();
  // Checking b.jpg leaves its sibling c.jpg unchecked, so s, d and the root turn partly checked.
  // Checking c.jpg next fills s, but d still holds an unchecked a.jpg.
  ASSERT_TRUE(ToggleCheck(v, 9, false));
  EXPECT_EQ(Check(v, 9), kChecked);
  EXPECT_EQ(Check(v, 8), kPartlyChecked);
  EXPECT_EQ(Check(v, 6), kPartlyChecked);
  EXPECT_EQ(Check(v, kRootIndex), kPartlyChecked);
  ASSERT_TRUE(ToggleCheck(v, 10, false));
  EXPECT_EQ(Check(v, 8), kChecked);
  EXPECT_EQ(Check(v, 6), kPartlyChecked);
  // Checked bytes below the root are b.jpg's 20 plus c.jpg's 40, giving 60; the last argument
  // limits the totals to checked files.
  EXPECT_EQ(TotalsBelow(v, kRootIndex, false, true).bytes, 60u);
}

TEST(CheckState, PartlyCheckedDirectoryBecomesCheckedThroughout) {
  VolumeRecord v = Tree();
  ToggleCheck(v, 9, false);
  ASSERT_EQ(Check(v, 6), kPartlyChecked);
  ToggleCheck(v, 6, false);
  for (uint32_t i : {6u, 7u, 8u, 9u, 10u}) EXPECT_EQ(Check(v, i), kChecked) << i;
  EXPECT_EQ(Check(v, kRootIndex), kPartlyChecked);  // e.jpg is still unchecked
  ToggleCheck(v, 6, false);
  for (uint32_t i : {6u, 7u, 8u, 9u, 10u, 5u}) EXPECT_EQ(Check(v, i), kUnchecked) << i;
}

TEST(CheckState, FilterHidesRecordsFromMarksAndTotals) {
  VolumeRecord v = Tree();
  for (uint32_t i : {5u, 6u, 8u, 9u}) v.files[i].flags |= kFlagFilterPass;
  // a.jpg lacks the filter flag, so a filtered toggle of it changes nothing and returns false.
  EXPECT_FALSE(ToggleCheck(v, 7, true));
  ASSERT_TRUE(ToggleCheck(v, 6, true));
  EXPECT_EQ(Check(v, 9), kChecked);
  EXPECT_EQ(Check(v, 10), kUnchecked);  // not visible under the filter
  EXPECT_EQ(Check(v, 8), kChecked);
  // With the filter only b.jpg below d counts (1); without it a.jpg, b.jpg and c.jpg count (3).
  EXPECT_EQ(TotalsBelow(v, 6, true, false).files, 1u);
  EXPECT_EQ(TotalsBelow(v, 6, false, false).files, 3u);
}

TEST(CheckState, NormaliseAfterTheFilterGoes) {
  VolumeRecord v = Tree();
  // Under a filter that shows only b.jpg, checking s checks b.jpg and calls s
  // checked; without the filter s holds an unchecked c.jpg.
  for (uint32_t i : {5u, 6u, 8u, 9u}) v.files[i].flags |= kFlagFilterPass;
  ASSERT_TRUE(ToggleCheck(v, 8, true));
  ASSERT_EQ(Check(v, 8), kChecked);
  ASSERT_EQ(Check(v, 6), kChecked);
  // Recomputed without the filter, s holds a checked b.jpg and an unchecked c.jpg, so s and each
  // directory above it turn partly checked while the file marks stay as they were.
  NormaliseChecks(v, kRootIndex, false);
  EXPECT_EQ(Check(v, 8), kPartlyChecked);
  EXPECT_EQ(Check(v, 6), kPartlyChecked);
  EXPECT_EQ(Check(v, kRootIndex), kPartlyChecked);
  EXPECT_EQ(Check(v, 9), kChecked);
  EXPECT_EQ(Check(v, 10), kUnchecked);
  // And back under the filter: s shows only b.jpg again.
  NormaliseChecks(v, kRootIndex, true);
  EXPECT_EQ(Check(v, 8), kChecked);
  EXPECT_EQ(Check(v, 6), kChecked);
}

TEST(CheckState, ManyFilesSetAtOnceAgreeWithTogglingThemOneByOne) {
  const std::vector<std::vector<uint32_t>> sets = {{9}, {9, 10}, {7, 9, 10}, {7, 9, 10, 11}, {11, 7}, {6, 9}};
  for (const auto& files : sets) {
    VolumeRecord many = Tree();
    VolumeRecord one = Tree();
    EXPECT_TRUE(SetFileChecks(many, files, true, false));
    // Directories are skipped in the one-by-one run, as SetFileChecks skips them, so the set {6,
    // 9} must end up like {9}.
    for (uint32_t f : files)
      if (!one.files[f].is_dir()) ToggleCheck(one, f, false);
    for (uint32_t i = 5; i <= 11; ++i) EXPECT_EQ(Check(many, i), Check(one, i)) << i << " of set " << files.size();
    // And unchecked again: everything back to unchecked.
    EXPECT_TRUE(SetFileChecks(many, files, false, false) || files == std::vector<uint32_t>{});
    for (uint32_t i = 5; i <= 11; ++i) EXPECT_EQ(Check(many, i), kUnchecked) << i;
  }
  VolumeRecord v = Tree();
  EXPECT_FALSE(SetFileChecks(v, {6, 8}, true, false));  // directories only: nothing set
}

}  // namespace
}  // namespace trovium
