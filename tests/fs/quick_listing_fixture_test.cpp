// The quick listing of every image against the files The Sleuth Kit lists:
// each allocated file at its path with its size, each deleted one present
// and marked deleted.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/ground_truth.h"
#include "common/test_support.h"
#include "fs/quick_listing.h"

namespace trovium {
namespace {

// The three facts compared for each listed path.
struct Listed {
  uint64_t size;
  bool deleted;
  bool dir;
};

// Every record below the root by its "/"-separated path.
std::multimap<std::string, Listed> Paths(const VolumeRecord& v) {
  // A multimap, because one path can occur more than once, for example a deleted entry and a live
  // one with the same name.
  std::multimap<std::string, Listed> out;
  // Depth-first walk with an explicit stack. The root's prefix is empty, so top-level names carry
  // no leading slash and look like the ground truth's paths.
  std::vector<std::pair<uint32_t, std::string>> stack{{kRootIndex, ""}};
  // Marks each record the first time it is reached. A record that appears in several children
  // lists, or in a loop of directories, is then listed and descended into only once.
  std::vector<uint8_t> seen(v.file_count, 0);
  while (!stack.empty()) {
    auto [index, prefix] = stack.back();
    stack.pop_back();
    for (uint32_t c : v.files[index].children) {
      const FileRecord* r = GetRecord(v, c);
      if (!r || seen[c]) continue;
      seen[c] = 1;
      out.insert({prefix + r->name, Listed{r->size, r->is_deleted(), r->is_dir()}});
      // A directory's children get its path plus "/" as their prefix.
      if (r->is_dir()) stack.push_back({c, prefix + r->name + "/"});
    }
  }
  return out;
}

// "a/b/c.txt" gives "c.txt". A path with no slash is returned whole.
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

TEST(QuickListingFixture, ListsWhatTheSleuthKitLists) {
  for (const char* image : {"disk-mbr.img", "disk-gpt.img", "ntfs.img", "ntfs-wingeom.img", "fat16.img", "fat32.img",
                            "fat32-wingeom.img", "exfat.img"}) {
    SCOPED_TRACE(image);
    const nlohmann::json truth = test::GroundTruth(image);
    ASSERT_TRUE(truth.is_object());
    std::vector<VolumeRecord> volumes;
    ASSERT_TRUE(ListSource(test::TestDataPath(std::string("fixtures/") + image), ListOptions{}, volumes));
    // Volumes must line up one-to-one with the ground truth's partitions, because the partition
    // index picks the listing below.
    ASSERT_EQ(volumes.size(), truth["partitions"].size());
    std::vector<std::multimap<std::string, Listed>> paths;
    for (const VolumeRecord& v : volumes) paths.push_back(Paths(v));

    size_t allocated = 0, deleted = 0;
    for (const nlohmann::json& f : truth["files"]) {
      const std::string path = f["path"].get<std::string>();
      // Directories and anything under $OrphanFiles are not compared.
      if (f["dir"].get<bool>() || path.rfind("$OrphanFiles/", 0) == 0) continue;
      SCOPED_TRACE(path);
      const auto& listed = paths[f["partition"].get<size_t>()];
      const uint64_t size = f["size"].get<uint64_t>();
      if (!f["deleted"].get<bool>()) {
        ++allocated;
        auto range = listed.equal_range(path);
        bool found = false;
        // An allocated file passes if any entry at exactly its path is live and has its size.
        for (auto it = range.first; it != range.second; ++it) found |= !it->second.deleted && it->second.size == size;
        EXPECT_TRUE(found);
        continue;
      }
      // Deleted: the 8.3 name's first character is lost, and the directories
      // above may be renamed too; the name's rest and the size remain.
      ++deleted;
      // Drops the first character of the base name. For example, "docs/report.txt" gives
      // "eport.txt", which must match the base name, minus its first character, of some deleted
      // non-directory entry of the same size anywhere in the volume.
      const std::string base = BaseName(path).substr(1);
      bool found = false;
      for (const auto& [p, l] : listed) {
        const std::string b = BaseName(p);
        // The size check keeps substr(1) from being called on an empty name.
        found |= l.deleted && !l.dir && l.size == size && b.size() >= 1 && b.substr(1) == base;
      }
      EXPECT_TRUE(found);
    }
    // Each image must exercise both the allocated and the deleted branch.
    EXPECT_GT(allocated, 0u);
    EXPECT_GT(deleted, 0u);
  }
}

// The store's existing and deleted views split the listing between them.
TEST(QuickListingFixture, ExistingAndDeletedViewsSplitTheFiles) {
  std::vector<VolumeRecord> volumes;
  ASSERT_TRUE(ListSource(test::TestDataPath("fixtures/fat32.img"), ListOptions{}, volumes));
  ASSERT_EQ(volumes.size(), 1u);
  size_t existing_files = 0, deleted_files = 0;
  // Splits the full listing's non-directory files into existing and deleted counts, for the views
  // to be checked against.
  for (const auto& [p, l] : Paths(volumes[0])) (l.deleted ? deleted_files : existing_files) += !l.dir;
  for (ListingView view : {ListingView::kExisting, ListingView::kDeleted}) {
    FoundFileStore store;
    LoadListing(store, {volumes[0]}, view, "fat32.img");
    // Only the one loaded volume exists at or after kFirstRealVolume, so the count is exactly one
    // past it.
    ASSERT_EQ(store.VolumeCount(), kFirstRealVolume + 1);
    store.ReadVolume(kFirstRealVolume, [&](const VolumeRecord& v) {
      size_t files = 0;
      for (const auto& [p, l] : Paths(v)) {
        if (l.dir) continue;
        ++files;
        EXPECT_EQ(l.deleted, view == ListingView::kDeleted) << p;
      }
      // Each view holds exactly its share of the files, so the two views together cover the whole
      // listing.
      EXPECT_EQ(files, view == ListingView::kDeleted ? deleted_files : existing_files);
      // The loaded volume records its view as 1 for existing and 2 for deleted.
      EXPECT_EQ(v.view, view == ListingView::kDeleted ? 2 : 1);
    });
  }
}

}  // namespace
}  // namespace trovium
