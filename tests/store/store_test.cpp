/*
 * Exercises FoundFileStore and helpers used by it. Reset sets up the view volumes and the
 * found-files volume at index 3. AddVolume appends real volumes from index 4, titles their root
 * and refuses any volume past kMaxVolumes. AddFoundFile hangs carved files below their type and
 * category nodes. Store changes are reported as messages to registered RecordingNotifier windows
 * and the main window. Separate tests cover ExtentsWithoutDriver, AppendExtent's joining rule and
 * ScriptedPrompt.
 */
#include <gtest/gtest.h>

#include "content/file_type_table.h"
#include "core/memory_manager.h"
#include "core/notifier.h"
#include "core/user_prompt.h"
#include "store/extents.h"
#include "store/store.h"
#include "store/title.h"
#include "store/volume_builder.h"

namespace trovium {
namespace {

using test::BaseVolume;
using test::Put;

VolumeRecord Source() {
  VolumeRecord s;
  s.device_path = "disk.img";
  s.sector_count = 1000;
  return s;
}

VolumeRecord RealVolume(const std::string& label) {
  VolumeRecord v = BaseVolume(kFsNtfs);
  v.label = label;
  Put(v, 6, kRootIndex, "a.jpg", kStateFile);
  BuildTree(v);
  v.shown_file_count = 1;
  return v;
}

TEST(FoundFileStore, ResetAddsViewsAndFoundVolume) {
  FoundFileStore store;
  RecordingNotifier window;
  store.RegisterWindow(&window);
  store.Reset(Source(), true);
  // Reset leaves four volumes: the views and the found-files volume.
  EXPECT_EQ(store.VolumeCount(), 4u);
  EXPECT_EQ(store.FilterMode(), kFilterTrees);
  VolumeRecord found;
  ASSERT_TRUE(store.CopyVolumeHeader(kFoundVolumeIndex, found));
  EXPECT_EQ(found.fs_kind, kFsFound);
  EXPECT_EQ(found.label, kFoundFilesName);
  EXPECT_EQ(found.device_path, "disk.img");
  // The found volume starts with file_count at kFirstFoundFileIndex and no records, so the first
  // found file gets that index.
  EXPECT_EQ(found.file_count, kFirstFoundFileIndex);
  EXPECT_TRUE(found.files.empty());
  // Passing true to Reset announces the found volume once, to the window registered beforehand.
  EXPECT_EQ(window.Entries(), (std::vector<RecordingNotifier::Entry>{{kMsgVolumeAdded, 3, 0, false}}));
}

TEST(FoundFileStore, AddVolumeTitlesTheRootAndIgnoresThe4097th) {
  FoundFileStore store;
  RecordingNotifier window, main;
  // Reset with false and windows registered afterwards, so nothing from Reset is recorded.
  store.Reset(Source(), false);
  store.RegisterWindow(&window);
  store.SetMainWindow(&main);
  EXPECT_EQ(store.AddVolume(RealVolume("Data"), true), 4u);
  // The root's name, also used as title, is built from a two-digit ordinal, the label, the file
  // system name and the shown file count.
  EXPECT_EQ(store.Record(4, kRootIndex)->name, "01 Data NTFS  (1个文件)");
  EXPECT_EQ(store.Title(4), "01 Data NTFS  (1个文件)");
  EXPECT_EQ(main.Count(kMsgFirstFoundFile), 1u);  // five volumes and no found file
  EXPECT_EQ(window.Count(kMsgVolumeAdded), 1u);
  // Empty volumes fill every slot up to kMaxVolumes.
  for (uint32_t i = 5; i < kMaxVolumes; ++i) ASSERT_EQ(store.AddVolume(VolumeRecord{}, false), i);
  // A volume past the limit returns 0, is not stored and sends no message.
  EXPECT_EQ(store.AddVolume(RealVolume("late"), true), 0u);
  EXPECT_EQ(store.VolumeCount(), kMaxVolumes);
  EXPECT_EQ(window.Count(kMsgVolumeAdded), 1u);
}

TEST(FoundFileStore, FoundFilesHangBelowTheirTypeAndCategory) {
  FoundFileStore store;
  RecordingNotifier window, main;
  store.Reset(Source(), false);
  store.RegisterWindow(&window);
  store.SetMainWindow(&main);
  const FileTypeTable& types = build_file_type_table();
  FileRecord f;
  f.name = "f1.jpg";
  // The parent is given as a type code; AddFoundFile files the record under that type node, which
  // sits under its category.
  f.parent = kFileTypeJpg;
  f.size = 700;
  EXPECT_EQ(store.AddFoundFile(f), kFirstFoundFileIndex);
  EXPECT_EQ(store.AddFoundFile(f), kFirstFoundFileIndex + 1);
  EXPECT_EQ(store.PathToRoot(3, kFirstFoundFileIndex),
            (std::vector<uint32_t>{kFirstFoundFileIndex, kFileTypeJpg, kCategoryPhoto, kRootIndex}));
  EXPECT_EQ(store.Record(3, kCategoryPhoto)->name, types.categories[kCategoryPhoto].name);
  // Both adds counted in the JPG node's subtree.
  EXPECT_EQ(store.Record(3, kFileTypeJpg)->subtree_file_count, 2u);
  EXPECT_EQ(window.Count(kMsgFoundFileAdded), 2u);
  // Two found files, but the first-found-file message goes to the main window once.
  EXPECT_EQ(main.Count(kMsgFirstFoundFile), 1u);
  f.parent = 5;  // not a file type
  // A parent that is not a file type makes AddFoundFile refuse with 0.
  EXPECT_EQ(store.AddFoundFile(f), 0u);
  std::vector<DataExtent> extents;
  bool handled = false;
  store.ReadVolume(3, [&](const VolumeRecord& v) {
    ASSERT_TRUE(ExtentsWithoutDriver(v, *GetRecord(v, kFirstFoundFileIndex), extents, handled));
  });
  EXPECT_TRUE(handled);
  // Found files are handled without a driver: from data_lba 0, 700 bytes round up to 2 sectors of
  // 512.
  EXPECT_EQ(extents, (std::vector<DataExtent>{{0, 2}}));
}

TEST(FoundFileStore, VideoSizeIsTheMedianPlus1024) {
  FoundFileStore store;
  store.Reset(Source(), false);
  EXPECT_EQ(store.VideoSizeValue(), kNoVideoSize);
  for (uint64_t size : {5000u, 100u, 9000u}) {
    FileRecord f;
    f.name = "v.mp4";
    f.parent = kFileTypeMp4;
    f.size = size;
    store.AddFoundFile(f);
  }
  // The median of 100, 5000 and 9000 is 5000, and 5000 + 1024 = 6024.
  EXPECT_EQ(store.VideoSizeValue(), 5000u + 1024u);
}

TEST(FoundFileStore, RenameCheckAndThumbnailNotify) {
  FoundFileStore store;
  RecordingNotifier a, b;
  store.Reset(Source(), false);
  store.AddVolume(RealVolume("x"), false);
  store.RegisterWindow(&a);
  store.RegisterWindow(&b);
  // Window a is passed as the source of the rename, and only b receives kMsgRecordRenamed.
  EXPECT_TRUE(store.Rename(4, 6, "b.jpg", &a));
  EXPECT_EQ(store.Record(4, 6)->name, "b.jpg");
  EXPECT_TRUE(store.ToggleCheck(4, 6));
  EXPECT_EQ(store.CheckState(4, 6), kChecked);
  EXPECT_TRUE(store.SetThumbState(4, 6, kThumbReady));
  // An unknown record index or volume index returns false and sends nothing.
  EXPECT_FALSE(store.Rename(4, 77, "z"));
  EXPECT_FALSE(store.ToggleCheck(99, 6));
  using E = RecordingNotifier::Entry;
  // Window a gets the check and thumbnail messages, but no entry for the rename it made.
  EXPECT_EQ(a.Entries(), (std::vector<E>{{kMsgCheckStateChanged, 4, 6, false}, {kMsgThumbnailReady, 4, 6, true}}));
  EXPECT_EQ(b.Entries().front(), (E{kMsgRecordRenamed, 4, 6, false}));
}

TEST(FoundFileStore, LoadVolumesCountsCompactsAndAnnounces) {
  FoundFileStore store;
  RecordingNotifier window;
  store.RegisterWindow(&window);
  VolumeRecord v = RealVolume("a");
  // A file whose type is not selected, at a far index.
  Put(v, 7000, kRootIndex, "skip.xyz", kStateFile);
  BuildTree(v);
  std::vector<bool> selected(256, false);
  selected[kFileTypeJpg] = true;
  std::vector<VolumeRecord> list;
  list.push_back(std::move(v));
  store.LoadVolumes(std::move(list), Source(), false, selected);
  EXPECT_EQ(store.VolumeCount(), 5u);
  VolumeRecord h;
  ASSERT_TRUE(store.CopyVolumeHeader(4, h));
  EXPECT_EQ(h.shown_file_count, 1u);
  // After compaction the count ends after a.jpg at index 6, giving 7.
  EXPECT_EQ(h.file_count, 7u);  // the unselected file was dropped
  // One kMsgVolumesLoaded carrying the first real volume's index, 4.
  EXPECT_EQ(window.Entries(), (std::vector<RecordingNotifier::Entry>{{kMsgVolumesLoaded, 4, 0, false}}));
}

TEST(FoundFileStore, FeedsTheMemoryStatus) {
  auto store = std::make_unique<FoundFileStore>();
  store->Reset(Source(), false);
  store->AddVolume(RealVolume("a"), false);
  store->AttachMemoryStatus();
  // The status text follows the attached store while it lives and shows no volumes once it is
  // destroyed.
  EXPECT_EQ(MemStatusText(), "RealPartNum: 2  [0,237] [1,7] ");
  store.reset();
  EXPECT_EQ(MemStatusText(), "RealPartNum: 0  ");
  // Clears the status source for later tests.
  SetMemStatusSource(nullptr);
}

TEST(Extents, WhatTheRecordCarries) {
  VolumeRecord v = BaseVolume(kFsNtfs);
  FileRecord r;
  r.data_lba = 100;
  r.size = 1025;
  std::vector<DataExtent> out;
  bool handled = true;
  // NTFS records are left to the driver: false with handled cleared.
  EXPECT_FALSE(ExtentsWithoutDriver(v, r, out, handled));  // left to the NTFS driver
  EXPECT_FALSE(handled);

  v.fs_kind = kFsFatDir;
  EXPECT_TRUE(ExtentsWithoutDriver(v, r, out, handled));
  EXPECT_TRUE(handled);
  // A FAT directory file maps directly: 1025 bytes from LBA 100 round up to 3 sectors.
  EXPECT_EQ(out, (std::vector<DataExtent>{{100, 3}}));
  // A loose directory's file whose cluster lay off the device has no place.
  for (int32_t kind : {kFsFatDir, kFsExfatDir}) {
    v.fs_kind = kind;
    r.data_lba = 0;
    // With data_lba 0 the file is handled but yields no extents and false.
    EXPECT_FALSE(ExtentsWithoutDriver(v, r, out, handled)) << kind;
    EXPECT_TRUE(handled);
    EXPECT_TRUE(out.empty());
  }
  r.data_lba = 100;
  r.flags = kFlagResident;
  EXPECT_TRUE(ExtentsWithoutDriver(v, r, out, handled));
  // With kFlagResident the same record yields 2 sectors instead of 3.
  EXPECT_EQ(out, (std::vector<DataExtent>{{100, 2}}));

  r.flags = kFlagExtentList;
  r.runs.assign(32, 0);
  // Entries 0, 8, 16 and 24 are read as start, count, start, count, giving runs {7,8} and {20,1}
  // for run_info 2.
  r.runs[0] = 7, r.runs[8] = 8, r.runs[16] = 20, r.runs[24] = 1;
  r.run_info = 2;
  EXPECT_TRUE(ExtentsWithoutDriver(v, r, out, handled));
  EXPECT_EQ(out, (std::vector<DataExtent>{{7, 8}, {20, 1}}));
  // Three runs need more than the 32 stored entries, so the call refuses and leaves out empty.
  r.run_info = 3;  // claims more than is stored
  EXPECT_FALSE(ExtentsWithoutDriver(v, r, out, handled));
  EXPECT_TRUE(handled);
  EXPECT_TRUE(out.empty());
}

TEST(Extents, AppendJoinsOnlyRunsThatFollowOnTheDevice) {
  struct Case {
    const char* what;
    std::vector<DataExtent> before;
    DataExtent added;
    std::vector<DataExtent> after;
  };
  // Runs join only when the last start plus count equals the new start and neither is a hole.
  // Since kHoleLba + 8 wraps to 7, kHoleLba is UINT64_MAX. So the last case adds a hole, kept
  // apart even though UINT64_MAX - 4 + 4 equals its start.
  const Case cases[] = {
      {"follows on", {{10, 4}}, {14, 2}, {{10, 6}}},
      {"a gap", {{10, 4}}, {15, 2}, {{10, 4}, {15, 2}}},
      {"a hole after sectors", {{10, 4}}, {kHoleLba, 8}, {{10, 4}, {kHoleLba, 8}}},
      {"sectors after a hole", {{kHoleLba, 8}}, {7, 2}, {{kHoleLba, 8}, {7, 2}}},  // kHoleLba + 8 wraps to 7
      {"hole after hole", {{kHoleLba, 8}}, {kHoleLba, 8}, {{kHoleLba, 8}, {kHoleLba, 8}}},
      {"at the top of 64 bits", {{UINT64_MAX - 4, 4}}, {UINT64_MAX, 1}, {{UINT64_MAX - 4, 4}, {kHoleLba, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<DataExtent> extents = c.before;
    AppendExtent(extents, c.added.start_lba, c.added.sector_count);
    EXPECT_EQ(extents, c.after);
  }
}

TEST(UserPrompt, ScriptedAnswersAndRefusalToGuess) {
  ScriptedPrompt p;
  // Before any answer is scripted, Ask gives false and AskYesNoCancel gives kCancel.
  EXPECT_FALSE(p.Ask("q", "t"));
  EXPECT_EQ(p.AskYesNoCancel("q", "t"), PromptAnswer::kCancel);
  p.SetAskAnswer(true);
  p.SetYesNoCancelAnswer(PromptAnswer::kNo);
  EXPECT_TRUE(p.Ask("q2", "t"));
  EXPECT_EQ(p.AskYesNoCancel("q3", "t"), PromptAnswer::kNo);
  p.Inform("i", "t");
  // All five calls, the three asks and the inform, recorded their text.
  EXPECT_EQ(p.ShownTexts().size(), 5u);
  // The global prompt answers no when nobody is there to answer.
  EXPECT_FALSE(GetUserPrompt().Ask("unattended", "t"));
}

}  // namespace
}  // namespace trovium
