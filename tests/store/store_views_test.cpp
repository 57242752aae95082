/*
 * Runs a 20000-record random volume through the store. It is added as the first real volume and
 * classified into the by-type view. The test checks that the JPG node lists exactly the volume's
 * JPG files and that a size sort over the node's list works through the view. Then a name filter
 * is applied. The test checks that the root passes and that a name sort of the real volume puts
 * files failing the filter after all passing ones.
 */
#include <gtest/gtest.h>

#include "content/file_type_table.h"
#include "core/notifier.h"
#include "store/random_store.h"
#include "store/store.h"

namespace trovium {
namespace {

// The store holds views over its real volumes; found files stay out of them
// but are filtered like any volume, and a view's list sorts through its nodes.
TEST(StoreViews, ClassifyFilterAndSortThroughTheStore) {
  FoundFileStore store;
  RecordingNotifier window;
  store.RegisterWindow(&window);
  VolumeRecord source;
  source.device_path = "disk.img";
  store.Reset(source, false);
  const VolumeRecord v = test::RandomVolume(20000, 3);
  size_t jpg_files = 0;
  for (uint32_t i = 0; i < v.file_count; ++i)
    if (const FileRecord* r = GetRecord(v, i); r && !r->is_dir() && r->type_code == kFileTypeJpg) ++jpg_files;
  const uint32_t at = store.AddVolume(v, false);
  ASSERT_EQ(at, kFirstRealVolume);
  ASSERT_TRUE(store.ClassifyVolume(at));
  // The index just below the found volume is not a real volume, so classification is refused.
  EXPECT_FALSE(store.ClassifyVolume(kFoundVolumeIndex - 1));

  VolumeRecord photos;
  ASSERT_TRUE(store.CopyVolumeHeader(kViewByType, photos));
  ASSERT_TRUE(store.Record(kViewByType, kFileTypeJpg).has_value());
  EXPECT_EQ(store.Record(kViewByType, kFileTypeJpg)->subtree_file_count, jpg_files);

  std::vector<uint32_t> list;
  store.ReadView(kViewByType, [&](const ClassView& view) {
    const ViewNode* jpg = GetViewNode(view, kFileTypeJpg);
    ASSERT_NE(jpg, nullptr);
    list = jpg->children;
  });
  ASSERT_EQ(list.size(), jpg_files);
  // The list holds view node numbers, resolved below through record_ref; the address combines
  // kViewAddressBit with the view index.
  store.SortList(list, kViewAddressBit | kViewByType, kSortBySize, false);
  // Descending order: each size must not exceed the one before.
  uint64_t last = UINT64_MAX;
  store.ReadView(kViewByType, [&](const ClassView& view) {
    for (uint32_t n : list) {
      const FileRecord& r = v.files[GetViewNode(view, n)->record_ref];
      EXPECT_LE(r.size, last);
      last = r.size;
    }
  });

  FileFilter f;
  ASSERT_EQ(SetNameKeywords(f, "*.jpg"), NameTextError::kNone);
  EXPECT_TRUE(store.ApplyFilter(f));
  store.SetViewMode(kFilterResults);
  EXPECT_EQ(window.Entries().back().message, kMsgViewModeChanged);
  EXPECT_EQ(static_cast<int64_t>(window.Entries().back().wparam), kFilterResults);
  ASSERT_TRUE(store.Record(at, kRootIndex).has_value());
  // Some JPG file passes, so the root carries the pass flag.
  EXPECT_TRUE(store.Record(at, kRootIndex)->flags & kFlagFilterPass);
  // With the filter on, files not passing it sort last.
  std::vector<uint32_t> all;
  for (uint32_t i = kRootIndex + 1; i < v.file_count; ++i) all.push_back(i);
  // Sorted as record indices of the real volume, with the filter active.
  store.SortList(all, at, kSortByName, true);
  bool hidden_seen = false;
  for (uint32_t i : all) {
    const bool shown = store.Record(at, i)->flags & kFlagFilterPass;
    EXPECT_FALSE(hidden_seen && shown);
    hidden_seen |= !shown;
  }
  // Non-JPG files exist, so the hidden tail is not empty.
  EXPECT_TRUE(hidden_seen);
}

}  // namespace
}  // namespace trovium
