/*
 * Tests the classification views built by ClassifyVolume. Each file of a volume is entered under
 * its type in one view and under the days of its creation and modification times in the other two.
 * The directories of these views come from template volumes built by BuildTypeTemplate and
 * BuildTimeTemplate. Expected paths are computed separately from the file type table and the
 * standard calendar, then compared with paths read back through ViewPaths. RecountView writes
 * per-directory file counts into a template, and the tests read those counts back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "content/file_type_table.h"
#include "io/stop_flag.h"
#include "store/class_views.h"
#include "store/random_store.h"
#include "store/volume_builder.h"

namespace trovium {
namespace {

constexpr uint32_t kVolumeAddress = 4;
constexpr int32_t kTypeTemplateMark = -1;  // set on the type template in these tests

// "2019年/03月/05日" of a packed time, computed with the calendar of the
// standard library; empty when the day is not in 1980..2039 or not a date.
std::string ExpectedDayPath(PackedTime t) {
  if (t == 0) return "";
  // The packed time holds the year minus 1980 from bit 26, the month in bits 22 to 25 and the day
  // in bits 17 to 21; a year field of 39 gives 2019.
  const unsigned y = 1980 + (t >> 26), m = (t >> 22) & 15u, d = (t >> 17) & 31u;
  const std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(y)), std::chrono::month(m),
                                        std::chrono::day(d)};
  // Days that do not exist, such as 2001-02-29, fail ok(), and years past 2039 are dropped as
  // well.
  if (!ymd.ok() || y > 2039) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%u年/%02u月/%02u日", y, m, d);
  return buf;
}

std::string ExpectedTypePath(uint8_t code) {
  const FileTypeTable& types = build_file_type_table();
  if (code < 36 || code > 171 || types.rows[code].code != code) return "";
  // Two types may share a description: the code tells their directories apart.
  return types.categories[types.rows[code].category].name + "/" + types.rows[code].description + "#" +
         std::to_string(code);
}

// record index -> path of template names above its file node, for every file node of the view.
std::map<uint32_t, std::string> ViewPaths(const ClassView& view, const VolumeRecord& tmpl) {
  std::map<uint32_t, std::string> out;
  for (uint32_t i = 0; i < view.node_count; ++i) {
    const ViewNode* n = GetViewNode(view, i);
    if (!n || n->volume_ref < kViewKinds) continue;
    // For the type view the path starts with '#' and the parent node's index, so it matches
    // ExpectedTypePath only when that node index equals the type code.
    std::string path = tmpl.fs_kind == kTypeTemplateMark ? "#" + std::to_string(n->parent) : "";
    for (uint32_t at = n->parent; at != kRootIndex;) {
      const ViewNode* d = GetViewNode(view, at);
      if (!d) return {};
      const FileRecord* t = GetRecord(tmpl, d->record_ref);
      // Names are prepended while walking up, with no slash before a '#' suffix. This gives
      // category/description#code for types and year/month/day for times.
      path = (t ? t->name : std::string("?")) + (path.empty() || path[0] == '#' ? path : "/" + path);
      at = d->parent;
    }
    EXPECT_EQ(n->volume_ref, kVolumeAddress);
    EXPECT_TRUE(out.emplace(n->record_ref, path).second) << "record entered twice: " << n->record_ref;
  }
  return out;
}

TEST(ClassViews, EveryFileSitsUnderItsTypeAndItsDaysAndNothingElse) {
  const VolumeRecord v = test::RandomVolume(100000, 22);
  std::array<ClassView, kViewKinds> views = {NewClassView(kViewByType), NewClassView(kViewByCtime),
                                             NewClassView(kViewByMtime)};
  ASSERT_TRUE(ClassifyVolume(views, v, kVolumeAddress));
  // A second run over the same volume must not enter any file again; ViewPaths flags any record it
  // meets twice.
  ASSERT_TRUE(ClassifyVolume(views, v, kVolumeAddress));  // entered once only
  std::array<VolumeRecord, kViewKinds> tmpl = {BuildTypeTemplate(), BuildTimeTemplate(), BuildTimeTemplate()};
  tmpl[kViewByType].fs_kind = kTypeTemplateMark;

  std::array<std::map<uint32_t, std::string>, kViewKinds> expected;
  std::array<std::map<std::string, uint32_t>, kViewKinds> per_dir;
  size_t late = 0, bad_day = 0;
  for (uint32_t i = 0; i < v.file_count; ++i) {
    const FileRecord* r = GetRecord(v, i);
    if (!r || r->is_dir()) continue;
    const std::string paths[3] = {ExpectedTypePath(r->type_code), ExpectedDayPath(r->ctime),
                                  ExpectedDayPath(r->mtime)};
    for (uint32_t k = 0; k < kViewKinds; ++k)
      if (!paths[k].empty()) {
        expected[k][i] = paths[k];
        ++per_dir[k][paths[k]];
      }
    // A year field of 60 or more means 2040 or later, which no day view holds.
    late += (r->ctime >> 26) >= 60;
    bad_day += r->ctime && (r->ctime >> 26) < 60 && ExpectedDayPath(r->ctime).empty();
  }
  ASSERT_GT(late, 1000u);  // the store holds what the views must leave out
  ASSERT_GT(bad_day, 1000u);

  for (uint32_t k = 0; k < kViewKinds; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(views[k].full);
    EXPECT_EQ(ViewPaths(views[k], tmpl[k]), expected[k]);
    EXPECT_EQ(RecountView(views[k], tmpl[k]), expected[k].size());
    // The count of every directory reached its template record, and the parents sum their children.
    std::map<uint32_t, uint32_t> leaf_of;
    for (uint32_t i = 0; i < views[k].node_count; ++i)
      if (const ViewNode* x = GetViewNode(views[k], i); x && x->volume_ref == kVolumeAddress)
        leaf_of[x->record_ref] = x->parent;
    for (const auto& [rec, path] : expected[k]) {
      const ViewNode* leaf = GetViewNode(views[k], leaf_of[rec]);
      ASSERT_NE(leaf, nullptr) << path;
      // RecountView stored each directory's count in its template record, and that count must
      // equal the number of expected paths ending in that directory.
      EXPECT_EQ(GetRecord(tmpl[k], leaf->record_ref)->subtree_file_count, per_dir[k][path]) << path;
    }
    uint32_t tops = 0;
    // Summing the counts of the top-level directories must give every classified file exactly
    // once.
    for (uint32_t c : views[k].nodes[kRootIndex].children) tops += GetRecord(tmpl[k], c)->subtree_file_count;
    EXPECT_EQ(tops, expected[k].size());
  }
}

TEST(ClassViews, DayIndexOfTheTemplate) {
  struct Case {
    PackedTime t;
    std::optional<uint32_t> index;
  };
  // The valid indices fit 2728 + (year - 1980) * 372 + month * 31 + day, with 31 slots for every
  // month and 372 for every year. So 1980-01-01 gives 2728 + 31 + 1 = 2760, and 2039-12-31 gives
  // 2728 + 59 * 372 + 372 + 31 = 25079.
  const Case cases[] = {
      {PackTime(2019, 3, 5, 10, 0, 0), 2728 + 39 * 372 + 3 * 31 + 5},
      {PackTime(1980, 1, 1, 0, 0, 0), 2760},
      {PackTime(2039, 12, 31, 23, 59, 59), 25079},
      {PackTime(2040, 1, 1, 0, 0, 0), std::nullopt},
      {PackTime(2043, 12, 31, 0, 0, 0), std::nullopt},
      {PackTime(2000, 2, 29, 0, 0, 0), 2728 + 20 * 372 + 2 * 31 + 29},
      {PackTime(2001, 2, 29, 0, 0, 0), std::nullopt},
      {PackTime(2001, 4, 31, 0, 0, 0), std::nullopt},
      {(20u << 26) | (13u << 22) | (1u << 17), std::nullopt},  // month 13
      {(20u << 26) | (0u << 22) | (1u << 17), std::nullopt},   // month 0
      {(20u << 26) | (5u << 22) | (0u << 17), std::nullopt},   // day 0
      {0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DayIndex(c.t), c.index) << std::hex << c.t;
}

TEST(ClassViews, TemplatesNameTheirDirectories) {
  const VolumeRecord t = BuildTimeTemplate();
  ASSERT_NE(GetRecord(t, 2019), nullptr);
  EXPECT_EQ(GetRecord(t, 2019)->name, "2019年");
  const uint32_t day = *DayIndex(PackTime(2019, 3, 5, 0, 0, 0));
  EXPECT_EQ(GetRecord(t, day)->name, "05日");
  EXPECT_EQ(GetRecord(t, MonthOfDay(day))->name, "03月");
  EXPECT_EQ(YearOfMonth(MonthOfDay(day)), 2019u);
  const VolumeRecord ty = BuildTypeTemplate();
  EXPECT_EQ(GetRecord(ty, kCategoryPhoto)->name, "照片");
  EXPECT_EQ(GetRecord(ty, kFileTypeJpg)->parent, kCategoryPhoto);
}

TEST(ClassViews, FileWithoutCreationTimeIsOnlyInTheModificationView) {
  VolumeRecord v = test::BaseVolume();
  test::Put(v, 6, kRootIndex, "a.jpg", kStateFile, true, 10);
  // Only the modification time is set. ctime stays 0, which has no day, so the creation view stays
  // empty.
  v.files[6].mtime = PackTime(2019, 3, 5, 1, 2, 3);
  std::array<ClassView, kViewKinds> views = {NewClassView(kViewByType), NewClassView(kViewByCtime),
                                             NewClassView(kViewByMtime)};
  ASSERT_TRUE(ClassifyVolume(views, v, kVolumeAddress));
  VolumeRecord ty = BuildTypeTemplate(), ct = BuildTimeTemplate(), mt = BuildTimeTemplate();
  EXPECT_EQ(RecountView(views[kViewByType], ty), 1u);
  EXPECT_EQ(RecountView(views[kViewByCtime], ct), 0u);
  EXPECT_EQ(RecountView(views[kViewByMtime], mt), 1u);
  // The expected day index is that of 2019-03-05, and the year's record sits at index 2019 itself.
  EXPECT_EQ(mt.files[2728 + 39 * 372 + 3 * 31 + 5].subtree_file_count, 1u);
  EXPECT_EQ(mt.files[2019].subtree_file_count, 1u);
}

TEST(ClassViews, FoundFilesAreNotClassifiedAndAStopEndsTheRun) {
  std::array<ClassView, kViewKinds> views = {NewClassView(kViewByType), NewClassView(kViewByCtime),
                                             NewClassView(kViewByMtime)};
  const VolumeRecord found = test::RandomFoundVolume(100, 1);
  EXPECT_TRUE(ClassifyVolume(views, found, 3));
  // Files of the found volume add no nodes, so the type view keeps only its reserved nodes.
  EXPECT_EQ(views[kViewByType].node_count, kTypeViewReserved);
  const VolumeRecord v = test::RandomVolume(5000, 2);
  std::atomic<int> state{kScanStopped};
  // The state is already kScanStopped before the call, so the run ends early and returns false.
  EXPECT_FALSE(ClassifyVolume(views, v, kVolumeAddress, &state));
}

}  // namespace
}  // namespace trovium
