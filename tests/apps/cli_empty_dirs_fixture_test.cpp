// trovium-cli ls and recover on volumes full of empty folders (made by
// ntfs-3g and mtools, see tests/data/empty-dirs.sh): every directory The
// Sleuth Kit lists appears in the matching view and is recovered as a folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "common/test_support.h"
#include "common/tsk_truth.h"

namespace trovium {
namespace {

namespace fs = std::filesystem;

constexpr char kLostFilesFolder[] = "丢失的文件";

std::string Normalised(const std::string& path) { return test::NormalisedDeletedPath(path); }

struct Truth {
  std::set<std::string> existing_dirs, deleted_dirs;
  std::set<std::string> leading_to_deleted;  // existing directories with deleted entries below
};

// The directories of `fls -r -p`, without the NTFS system files and the
// virtual entries of The Sleuth Kit (all named "$..."), which a listing of
// user data does not show.
Truth FlsTruth(const std::string& image) {
  Truth t;
  const test::CommandResult fls = test::RunCommand("fls -r -p '" + image + "'");
  EXPECT_EQ(fls.exit_code, 0);
  std::set<std::string> deleted_paths;
  std::istringstream lines(fls.out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || line.size() < 3) continue;
    const std::string type = line.substr(0, 3);
    const std::string path = line.substr(tab + 1);
    if (type == "V/V" || type == "v/v" || path.empty() || path[0] == '$') continue;
    const bool deleted = line.find(" * ") != std::string::npos && line.find(" * ") < tab;
    if (deleted) deleted_paths.insert(Normalised(path));
    if (type[0] != 'd' && type[2] != 'd') continue;
    (deleted ? t.deleted_dirs : t.existing_dirs).insert(Normalised(path));
  }
  for (const std::string& d : t.existing_dirs)
    for (const std::string& p : deleted_paths)
      if (p.rfind(d + "/", 0) == 0) t.leading_to_deleted.insert(d);
  return t;
}

enum class View { kAll, kExisting, kDeleted };
const char* Flag(View v) { return v == View::kAll ? "" : v == View::kExisting ? " --existing" : " --deleted"; }

std::set<std::string> Expected(const Truth& t, View view) {
  std::set<std::string> out;
  if (view != View::kDeleted) out.insert(t.existing_dirs.begin(), t.existing_dirs.end());
  if (view != View::kExisting) out.insert(t.deleted_dirs.begin(), t.deleted_dirs.end());
  if (view == View::kDeleted) out.insert(t.leading_to_deleted.begin(), t.leading_to_deleted.end());
  return out;
}

class EmptyDirsTest : public ::testing::TestWithParam<const char*> {
 protected:
  std::string Image() const { return test::TestDataPath(std::string("empty-dirs-") + GetParam() + ".img"); }
};

TEST_P(EmptyDirsTest, LsListsEveryDirectoryOfTheView) {
  ASSERT_TRUE(test::RequireTool("fls"));
  const Truth truth = FlsTruth(Image());
  // The image holds what its script made: empty folders, existing and deleted.
  ASSERT_TRUE(truth.existing_dirs.count("a/c/d/e") && truth.existing_dirs.count("hold/y/z"));
  ASSERT_EQ(truth.deleted_dirs.size(), 4u);  // gone, docs/gone2, old, old/inner
  ASSERT_TRUE(truth.leading_to_deleted.count("docs/onlydel"));
  for (View view : {View::kAll, View::kExisting, View::kDeleted}) {
    SCOPED_TRACE(Flag(view));
    const test::CommandResult r = test::RunCli(std::string("ls --json") + Flag(view) + " '" + Image() + "' 2>/dev/null");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const nlohmann::json got = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(got.is_object()) << r.out;
    ASSERT_EQ(got["volumes"].size(), 1u);
    std::set<std::string> dirs;
    for (const nlohmann::json& f : got["volumes"][0]["files"]) {
      const std::string path = f["path"].get<std::string>();
      // No orphans on these volumes: the lost-files folder has nothing to show.
      EXPECT_NE(path.rfind(kLostFilesFolder, 0), 0u) << path;
      if (f["dir"].get<bool>()) dirs.insert(Normalised(path));
    }
    EXPECT_EQ(dirs, Expected(truth, view));
  }
}

// The folders below the volume's folder of an export into `out`.
std::set<std::string> RecoveredDirs(const std::string& out) {
  fs::path volume;
  for (const auto& e : fs::recursive_directory_iterator(out))
    if (e.is_directory() && e.path().filename() == "docs") volume = e.path().parent_path();
  std::set<std::string> dirs;
  if (volume.empty()) return dirs;
  for (const auto& e : fs::recursive_directory_iterator(volume))
    if (e.is_directory()) dirs.insert(Normalised(fs::relative(e.path(), volume).string()));
  return dirs;
}

TEST_P(EmptyDirsTest, RecoverCreatesEveryFolderOfTheView) {
  ASSERT_TRUE(test::RequireTool("fls"));
  const Truth truth = FlsTruth(Image());
  for (View view : {View::kAll, View::kExisting, View::kDeleted}) {
    SCOPED_TRACE(Flag(view));
    test::TempDir out;
    const test::CommandResult r =
        test::RunCli("recover '" + Image() + "' --out '" + out.path() + "' --no" + Flag(view) + " 2>&1");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(RecoveredDirs(out.path()), Expected(truth, view));
  }
}

TEST_P(EmptyDirsTest, RecoverOfEmptyFoldersAloneMakesThem) {
  test::TempDir out;
  const test::CommandResult r =
      test::RunCli("recover '" + Image() + "' --out '" + out.path() + "' --no --path hold 2>&1");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Recovered 0 of "), std::string::npos) << r.out;
  fs::path hold;
  for (const auto& e : fs::recursive_directory_iterator(out.path()))
    if (e.is_directory() && e.path().filename() == "hold") hold = e.path();
  ASSERT_FALSE(hold.empty());
  EXPECT_TRUE(fs::is_directory(hold / "x"));
  EXPECT_TRUE(fs::is_directory(hold / "y" / "z"));
  EXPECT_FALSE(fs::exists(hold.parent_path() / "docs"));
}

INSTANTIATE_TEST_SUITE_P(Volumes, EmptyDirsTest, ::testing::Values("ntfs", "fat"));

}  // namespace
}  // namespace trovium
