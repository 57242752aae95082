// Save current file: one record, checked or not, straight under the export
// root; a directory with its whole usable subtree; counts that ignore check
// marks and honour the filter.

#include "export/save_current.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include "common/test_support.h"
#include "export/synthetic_volume.h"
#include "platform/private_folder.h"

namespace trovium {
namespace {

struct SilentView : ProgressView {
  bool Tick(const ProgressReport*) override { return true; }
};

class SaveCurrentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SyntheticVolume v(dir_.File("src.img"));
    docs_ = v.Dir(kRootIndex, "docs", kFlagFilterPass);  // the filter marks the way to what passes
    a_ = v.File(docs_, "a.txt", test::Bytes(1500, 1), kFlagFilterPass);
    sub_ = v.Dir(docs_, "sub");
    b_ = v.File(sub_, "b.bin", test::Bytes(5000, 2));
    v.Dir(docs_, "empty");
    v.Times(docs_, TimeToPacked(kDocsAtime), TimeToPacked(kDocsMtime));
    v.Times(a_, TimeToPacked(kFileAtime), TimeToPacked(kFileMtime));
    v.Times(sub_, 0, TimeToPacked(kSubMtime));  // no access time recorded
    volume_ = v.Publish(store_);
    request_.store = &store_;
    request_.source = v.Source();
    request_.volume = volume_;
    request_.prompt = &prompt_;
  }

  // Runs ExportCurrent with a dialog that picks out/ and the save folder "Rec".
  bool Save(uint32_t record, ExportTotals& totals) {
    request_.record = record;
    SilentView view;
    return ExportCurrent(request_, [&](uint32_t files, uint64_t bytes, ExportChoice& c) {
      shown_ = {files, bytes};
      c.out_dir = out_.path();
      c.save_dir = "Rec";
      return true;
    }, view, &totals);
  }

  // Seconds since 1970, odd ones among them.
  static constexpr int64_t kDocsAtime = 1796918400, kDocsMtime = 1796922531;
  static constexpr int64_t kFileAtime = 1681228800, kFileMtime = 1681295617;
  static constexpr int64_t kSubMtime = 1615479721;

  test::TempDir dir_, out_;
  FoundFileStore store_;
  ScriptedPrompt prompt_;
  RecordRequest request_;
  std::pair<uint32_t, uint64_t> shown_{};
  uint32_t volume_ = 0, docs_ = 0, a_ = 0, sub_ = 0, b_ = 0;
};

TEST_F(SaveCurrentTest, CountIgnoresChecksAndHonoursTheFilter) {
  struct Case {
    uint32_t record;
    bool filter;
    uint32_t files;
    uint64_t bytes;
  } cases[] = {
      {0, false, 2, 6500},   // docs
      {0, true, 1, 1500},    // docs, only a.txt passes
      {1, false, 1, 5000},   // sub
      {2, false, 1, 1500},   // a.txt
      {999, false, 0, 0},    // no such record
  };
  const uint32_t ids[] = {docs_, sub_, a_};
  for (const Case& c : cases) {
    store_.SetFilterMode(c.filter ? kFilterResults : kFilterTrees);
    const uint32_t rec = c.record < 3 ? ids[c.record] : c.record;
    const RecordCount n = CountRecord(store_, volume_, rec);
    EXPECT_EQ(n.files, c.files) << rec;
    EXPECT_EQ(n.bytes, c.bytes) << rec;
  }
}

TEST_F(SaveCurrentTest, UncheckedFileGoesStraightUnderTheExportRoot) {
  ExportTotals t;
  ASSERT_TRUE(Save(a_, t));
  EXPECT_EQ(shown_, std::make_pair(1u, uint64_t{1500}));
  EXPECT_EQ(test::ReadFile(out_.File("Rec/a.txt")), test::Bytes(1500, 1));
  EXPECT_EQ(t.files_recovered, 1u);
  EXPECT_EQ(t.bytes_written, 1500u);
  ASSERT_FALSE(prompt_.ShownTexts().empty());
  EXPECT_EQ(prompt_.ShownTexts().back().text.rfind("导出结束！本次恢复1个文件", 0), 0u);
}

TEST_F(SaveCurrentTest, DirectoryTakesItsWholeSubtree) {
  ExportTotals t;
  ASSERT_TRUE(Save(docs_, t));
  EXPECT_EQ(shown_, std::make_pair(2u, uint64_t{6500}));
  EXPECT_EQ(test::ReadFile(out_.File("Rec/docs/a.txt")), test::Bytes(1500, 1));
  EXPECT_EQ(test::ReadFile(out_.File("Rec/docs/sub/b.bin")), test::Bytes(5000, 2));
  EXPECT_TRUE(platform::PathExists(out_.File("Rec/docs/empty")));
  EXPECT_EQ(t.files_recovered, 2u);
  EXPECT_EQ(t.files_failed, 0u);
}

TEST_F(SaveCurrentTest, FilesAndFoldersKeepTheirRecordedTimes) {
  const int64_t before = std::time(nullptr);
  ExportTotals t;
  ASSERT_TRUE(Save(docs_, t));
  auto times = [&](const char* rel) {
    struct stat st {};
    EXPECT_EQ(::lstat(out_.File(rel).c_str(), &st), 0) << rel;
    return std::make_pair(int64_t{st.st_atime}, int64_t{st.st_mtime});
  };
  // The folder takes its times after its files and subfolder were written into it.
  EXPECT_EQ(times("Rec/docs"), std::make_pair(kDocsAtime, kDocsMtime));
  EXPECT_EQ(times("Rec/docs/a.txt"), std::make_pair(kFileAtime, kFileMtime));
  // An unrecorded time leaves the one the output file system gave.
  EXPECT_EQ(times("Rec/docs/sub").second, kSubMtime);
  EXPECT_GE(times("Rec/docs/sub").first, before);
  EXPECT_GE(times("Rec/docs/sub/b.bin").second, before);
  EXPECT_GE(times("Rec/docs/empty").second, before);
}

// Everything below `folder`, relative, with its bytes.
std::map<std::string, std::vector<uint8_t>> FilesBelow(const std::string& folder, const std::string& prefix = "") {
  std::map<std::string, std::vector<uint8_t>> out;
  std::vector<platform::FolderEntry> entries;
  EXPECT_TRUE(platform::ListFolder(folder, entries));
  for (const platform::FolderEntry& e : entries) {
    const std::string path = folder + "/" + e.name;
    if (e.is_dir)
      out.merge(FilesBelow(path, prefix + e.name + "/"));
    else
      out[prefix + e.name] = test::ReadFile(path);
  }
  return out;
}

TEST_F(SaveCurrentTest, ClassificationViewNodesExportTheirRealFiles) {
  // The same files in a volume of loose FAT directories, which the views take in.
  test::SyntheticVolume v(dir_.File("fat.img"));
  v.File(kRootIndex, "boot", test::Bytes(512, 9));  // sector 0: no file's data starts there; no date
  docs_ = v.Dir(kRootIndex, "docs");
  a_ = v.File(docs_, "a.txt", test::Bytes(1500, 1));
  sub_ = v.Dir(docs_, "sub");
  b_ = v.File(sub_, "b.bin", test::Bytes(5000, 2));
  v.Times(a_, TimeToPacked(kFileAtime), TimeToPacked(kFileMtime));
  v.Times(b_, TimeToPacked(kFileAtime), TimeToPacked(kSubMtime));
  v.Kind(kFsFatDir);
  volume_ = v.Publish(store_);
  request_.source = v.Source();
  ASSERT_TRUE(store_.ClassifyVolume(volume_));
  const uint32_t by_type = kViewAddressBit | kViewByMtime;
  uint32_t a_node = 0;
  store_.ReadView(kViewByMtime, [&](const ClassView& view) {
    for (uint32_t i = 0; i < view.node_count; ++i)
      if (const ViewNode* n = GetViewNode(view, i); n && n->volume_ref == volume_ && n->record_ref == a_) a_node = i;
  });
  ASSERT_NE(a_node, 0u);
  EXPECT_EQ(store_.RealRecordOf(by_type, a_node), std::make_pair(volume_, a_));

  // A file node: the real file, straight under the export root.
  request_.volume = by_type;
  ExportTotals t;
  ASSERT_TRUE(Save(a_node, t));
  EXPECT_EQ(shown_, std::make_pair(1u, uint64_t{1500}));
  EXPECT_EQ(test::ReadFile(out_.File("Rec/a.txt")), test::Bytes(1500, 1));

  // The view's root: every file, in the view's folders.
  std::filesystem::remove_all(out_.File("Rec"));
  ASSERT_TRUE(Save(kRootIndex, t));
  EXPECT_EQ(shown_, std::make_pair(2u, uint64_t{6500}));
  EXPECT_EQ(t.files_recovered, 2u);
  std::map<std::string, std::vector<uint8_t>> written = FilesBelow(out_.File("Rec"));
  ASSERT_EQ(written.size(), 2u);
  std::multiset<std::vector<uint8_t>> contents;
  for (auto& [path, bytes] : written) {
    EXPECT_NE(path.find('/'), std::string::npos) << path;  // inside a folder of the view
    contents.insert(bytes);
  }
  EXPECT_EQ(contents, (std::multiset<std::vector<uint8_t>>{test::Bytes(1500, 1), test::Bytes(5000, 2)}));
}

TEST_F(SaveCurrentTest, CancelledDialogWritesNothing) {
  request_.record = a_;
  SilentView view;
  EXPECT_FALSE(ExportCurrent(request_, [](uint32_t, uint64_t, ExportChoice&) { return false; }, view));
  std::vector<platform::FolderEntry> left;
  ASSERT_TRUE(platform::ListFolder(out_.path(), left));
  EXPECT_TRUE(left.empty());
}

}  // namespace
}  // namespace trovium
