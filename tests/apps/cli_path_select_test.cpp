// ls --path and recover --path on a FAT volume made by mkfs.fat and mtools,
// with nested folders and names in mixed case, Latin and Cyrillic: ls shows
// exactly the files the globs select over the Sleuth Kit's listing and the
// folders leading to them, and recover takes the same files.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/path_glob.h"
#include "common/test_support.h"
#include "common/tsk_truth.h"

namespace trovium {
namespace {

namespace fs = std::filesystem;

// What --path should select from fls's paths: entries whose path or a folder
// above them matches, and with `leading_folders` the folders above those.
std::set<std::string> Expected(const std::vector<test::TskEntry>& truth, const std::vector<std::string>& patterns,
                               bool ignore_case, bool leading_folders) {
  std::vector<cli::PathGlob> globs;
  for (const std::string& p : patterns) globs.push_back(cli::CompilePathGlob(p, ignore_case));
  std::set<std::string> out;
  for (const test::TskEntry& e : truth) {
    bool selected = false;
    for (size_t end = 0; !selected && end != std::string::npos;) {
      end = e.path.find('/', end + 1);
      selected = cli::AnyPathGlobMatches(globs, e.path.substr(0, end));
    }
    if (!selected || (e.dir && !leading_folders)) continue;
    out.insert(e.path);
    for (size_t slash = e.path.rfind('/'); leading_folders && slash != std::string::npos && slash > 0;
         slash = e.path.rfind('/', slash - 1))
      out.insert(e.path.substr(0, slash));
  }
  return out;
}

std::string Quoted(const std::vector<std::string>& patterns) {
  std::string args;
  for (const std::string& p : patterns) args += " --path '" + p + "'";
  return args;
}

class CliPathSelect : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"mkfs.fat", "mmd", "mcopy", "fls"}) ASSERT_TRUE(test::RequireTool(tool));
    ASSERT_TRUE(test::WriteFile(dir_.File("content"), {'h', 'i', '\n'}));
    std::string make = "export LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1; truncate -s 32M '" + image_ +
                       "' && mkfs.fat -F 16 '" + image_ + "' >/dev/null && mmd -i '" + image_ +
                       "' ::DCIM ::DCIM/100Canon ::DCIM/100Canon/Sub ::Docs ::Docs/Архив ::Empty";
    for (const char* file : {"DCIM/100Canon/IMG_0001.JPG", "DCIM/100Canon/img_0002.jpg", "DCIM/100Canon/Sub/Deep.Jpg",
                             "DCIM/100Canon/Sub/clip.mov", "Docs/Ärger.txt", "Docs/Архив/Привет.JPG", "notes.TXT"})
      make += " && mcopy -i '" + image_ + "' '" + dir_.File("content") + "' '::" + file + "'";
    ASSERT_EQ(test::RunCommand(make).exit_code, 0);
    truth_ = test::TskListing(image_);
    ASSERT_EQ(truth_.size(), 13u);
  }

  test::TempDir dir_;
  const std::string image_ = dir_.File("fat.img");
  std::vector<test::TskEntry> truth_;
};

TEST_F(CliPathSelect, LsShowsTheSelectedFilesAndTheFoldersLeadingToThem) {
  struct Case {
    std::vector<std::string> patterns;
    bool ignore_case;
    size_t files;  // how many files and folders the globs should show, as a check on the expectation itself
  };
  const Case cases[] = {
      {{"*.jpg"}, false, 3},                        // img_0002.jpg and its two folders
      {{"*.jpg"}, true, 9},                         // four jpgs in any case, five folders
      {{"/dcim/**/*.JPG"}, true, 6},
      {{"/DCIM/**/*.JPG"}, false, 3},
      {{"/DCIM/**"}, false, 7},                     // everything below DCIM
      {{"docs"}, true, 4},                          // a folder takes its subtree
      {{"привет.*", "ÄRGER.TXT"}, true, 4},
      {{"привет.*", "ÄRGER.TXT"}, false, 0},
      {{"/Empty", "/*.[Tt][Xx][Tt]"}, false, 2},    // an empty folder; a class
      {{"100Canon/?*/*"}, false, 5},
      {{"no/such/*"}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Quoted(c.patterns) + (c.ignore_case ? " --ignore-case" : ""));
    const std::set<std::string> expected = Expected(truth_, c.patterns, c.ignore_case, true);
    EXPECT_EQ(expected.size(), c.files);
    const test::CommandResult r = test::RunCli("ls --json '" + image_ + "'" + Quoted(c.patterns) +
                                               (c.ignore_case ? " --ignore-case" : ""));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << r.out;
    ASSERT_EQ(doc["volumes"].size(), 1u);  // a selection of nothing still shows the volume
    std::set<std::string> listed;
    for (const nlohmann::json& f : doc["volumes"][0]["files"]) listed.insert(f["path"].get<std::string>());
    EXPECT_EQ(listed, expected);
    // The text listing shows the same rows: one line per file under the volume's line.
    const test::CommandResult text = test::RunCli("ls '" + image_ + "'" + Quoted(c.patterns) +
                                                  (c.ignore_case ? " --ignore-case" : "") + " | tail -n +2 | wc -l");
    EXPECT_EQ(std::stoul(text.out), expected.size());
  }
}

TEST_F(CliPathSelect, RecoverTakesWhatLsShows) {
  const std::vector<std::string> patterns = {"/dcim/**/*.jpg", "архив"};
  const std::set<std::string> expected = Expected(truth_, patterns, true, false);
  ASSERT_EQ(expected.size(), 4u);
  test::TempDir out;
  const test::CommandResult r = test::RunCli("recover '" + image_ + "' --out '" + out.path() + "'" + Quoted(patterns) +
                                             " --ignore-case --json --no 2>/dev/null");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const nlohmann::json summary = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(summary.is_object()) << r.out;
  EXPECT_EQ(summary["recovered"], 4);
  const std::vector<uint8_t> text = test::ReadFile(summary["report"].get<std::string>());
  const nlohmann::json report = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  ASSERT_TRUE(report.is_object());
  std::set<std::string> recovered;
  for (const nlohmann::json& f : report["files"]) {
    EXPECT_EQ(f["status"], "recovered") << f.dump();
    EXPECT_EQ(test::ReadFile(f["output_path"].get<std::string>()), (std::vector<uint8_t>{'h', 'i', '\n'}));
    recovered.insert(f["source_path"].get<std::string>());
  }
  EXPECT_EQ(recovered, expected);
  // The same globs, case kept, take nothing: recover says so and fails.
  const test::CommandResult none =
      test::RunCli("recover '" + image_ + "' --out '" + out.path() + "'" + Quoted(patterns) + " 2>&1");
  EXPECT_EQ(none.exit_code, 1) << none.out;
  EXPECT_NE(none.out.find("no file or folder matches the options"), std::string::npos) << none.out;
}

}  // namespace
}  // namespace trovium
