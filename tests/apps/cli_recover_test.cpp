// trovium-cli recover: deleted files of the demo image into a folder, with the
// summary; refusals of a bad output folder and of an empty selection.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/test_support.h"
#include "core/md5.h"

namespace trovium {
namespace {

namespace fs = std::filesystem;

using CliRun = test::CommandResult;

CliRun RunCli(const std::string& args) { return test::RunCli(args + " 2>&1"); }

TEST(CliRecover, DeletedFilesOfTheDemoImage) {
  const std::string image = test::TestDataPath("fixtures/disk-mbr.img");
  test::TempDir out;
  const CliRun r = RunCli("recover '" + image + "' --out '" + out.path() + "' --deleted --no");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Recovered 16 of 16 files whole"), std::string::npos) << r.out;
  // The report beside the files lists each one with the MD5 of what is on disk.
  std::map<std::string, std::string> on_disk;  // path -> md5
  fs::path report;
  for (const auto& e : fs::recursive_directory_iterator(out.path())) {
    if (!e.is_regular_file()) continue;
    if (e.path().filename() == "report.json") { report = e.path(); continue; }
    const std::vector<uint8_t> bytes = test::ReadFile(e.path().string());
    std::string md5 = Md5Hex(bytes.data(), bytes.size());
    for (char& c : md5) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    on_disk[e.path().string()] = md5;
  }
  EXPECT_EQ(on_disk.size(), 16u);
  ASSERT_FALSE(report.empty());
  const std::vector<uint8_t> text = test::ReadFile(report.string());
  const nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end());
  ASSERT_EQ(doc["files"].size(), 16u);
  for (const nlohmann::json& f : doc["files"]) {
    SCOPED_TRACE(f.dump());
    EXPECT_EQ(f["status"], "recovered");
    EXPECT_FALSE(f["source_path"].get<std::string>().empty());
    EXPECT_EQ(on_disk[f["output_path"].get<std::string>()], f["md5"].get<std::string>());
  }
  EXPECT_EQ(doc["summary"]["recovered"], 16);
  EXPECT_EQ(doc["summary"]["selected"], 16);
  // A second run with --overwrite skip leaves every file as it is.
  // --report names the report; skipped files are listed as skipped.
  const CliRun again = RunCli("recover '" + image + "' --out '" + out.path() + "' --deleted --overwrite skip --report '" +
                              out.File("again.json") + "'");
  EXPECT_EQ(again.exit_code, 0) << again.out;
  EXPECT_NE(again.out.find("16 skipped (already there)"), std::string::npos) << again.out;
  const std::vector<uint8_t> again_text = test::ReadFile(out.File("again.json"));
  const nlohmann::json again_doc = nlohmann::json::parse(again_text.begin(), again_text.end());
  ASSERT_EQ(again_doc["files"].size(), 16u);
  for (const nlohmann::json& f : again_doc["files"]) EXPECT_EQ(f["status"], "skipped") << f.dump();
}

TEST(CliRecover, RefusesAFileAsOutputAndAnEmptySelection) {
  const std::string image = test::TestDataPath("fixtures/disk-mbr.img");
  test::TempDir out;
  test::WriteFile(out.File("plain"), {1});
  const CliRun file = RunCli("recover '" + image + "' --out '" + out.File("plain") + "'");
  EXPECT_EQ(file.exit_code, 4);
  EXPECT_NE(file.out.find("the output folder must be a writable folder"), std::string::npos) << file.out;
  const CliRun none = RunCli("recover '" + image + "' --out '" + out.path() + "' --path 'no/such/*'");
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.out.find("choose at least one file or folder to recover"), std::string::npos) << none.out;
}

// A file or link already holding the name of the folder recover makes under
// --out: the files go into a numbered folder beside it, nothing is written
// through the link, and the planted thing stays as it was.
TEST(CliRecover, RootFolderNameHeldByAFileOrLink) {
  const std::string image = test::TestDataPath("fixtures/disk-mbr.img");
  for (const char* kind : {"file", "link to a folder", "dangling link"}) {
    SCOPED_TRACE(kind);
    test::TempDir out;
    test::TempDir elsewhere;
    const std::string held = out.File("Trovium恢复的文件");
    if (std::string(kind) == "file") test::WriteFile(held, {7});
    else if (std::string(kind) == "link to a folder") fs::create_directory_symlink(elsewhere.path(), held);
    else fs::create_symlink(out.File("nowhere"), held);
    const CliRun r = RunCli("recover '" + image + "' --out '" + out.path() + "' --deleted --no");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("Recovered 16 of 16 files whole"), std::string::npos) << r.out;
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(out.File("Trovium恢复的文件 (2)")))
      files += e.is_regular_file() && e.path().filename() != "report.json";
    EXPECT_EQ(files, 16u);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    if (std::string(kind) == "file") {
      EXPECT_EQ(test::ReadFile(held), std::vector<uint8_t>{7});
    } else {
      EXPECT_TRUE(fs::is_symlink(held));
    }
  }
}

}  // namespace
}  // namespace trovium
