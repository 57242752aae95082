// scan --save-scan, --reuse-scan and --scan-data: a saved scan reused by the
// next scan of the same source, the questions asked on a terminal and never
// guessed without one, and a save that cannot be written failing the command.

#include <gtest/gtest.h>

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/terminal_run.h"
#include "common/test_support.h"

namespace trovium {
namespace {

using test::RunCli;

// A copy of a small NTFS image, and a scan-data file beside it.
struct Place {
  test::TempDir dir;
  std::string image = dir.File("disk.img");
  std::string data = dir.File("scan.dat");
  bool ready = test::WriteFile(image, test::ReadFile(test::TestDataPath("ntfs-recycle.img")));

  // The image keeps its size but loses every byte: only saved data can find anything now.
  bool Wipe() const {
    const std::vector<uint8_t> bytes = test::ReadFile(image);
    return test::WriteFile(image, std::vector<uint8_t>(bytes.size(), 0));
  }
  nlohmann::json Hits(const std::string& options, test::CommandResult* result = nullptr) const {
    const test::CommandResult r = RunCli("scan " + image + " --scan-data " + data + " --json - " + options + " 2>" +
                                         dir.File("err.txt"), "LANG=C");
    if (result) *result = r;
    EXPECT_EQ(r.exit_code, 0) << Err();
    return r.exit_code == 0 ? nlohmann::json::parse(r.out).at("hits") : nlohmann::json();
  }
  std::string Err() const {
    const std::vector<uint8_t> b = test::ReadFile(dir.File("err.txt"));
    return std::string(b.begin(), b.end());
  }
};

TEST(CliScanData, ASavedScanIsReusedInsteadOfReadingTheSource) {
  Place p;
  ASSERT_TRUE(p.ready);
  const nlohmann::json original = p.Hits("--save-scan yes");
  ASSERT_FALSE(original.empty());  // what the post-scan step left of the hits
  EXPECT_NE(p.Err().find("Save the data scanned so far? yes"), std::string::npos) << p.Err();
  EXPECT_NE(p.Err().find("Scan data saved to " + p.data), std::string::npos) << p.Err();
  ASSERT_TRUE(test::ReadFile(p.data).size() > 4);

  ASSERT_TRUE(p.Wipe());
  EXPECT_EQ(p.Hits("--reuse-scan no").size(), 0u);  // the source has nothing left
  EXPECT_EQ(p.Hits("--reuse-scan yes"), original);   // so these came from the file
  EXPECT_NE(p.Err().find("Reuse it? yes"), std::string::npos) << p.Err();
  EXPECT_NE(p.Err().find("Reused the scan data in " + p.data), std::string::npos) << p.Err();
  EXPECT_EQ(p.Hits("--yes --save-scan no"), original);  // --yes answers what the flags leave open
}

TEST(CliScanData, WithoutATerminalNothingIsReusedOrSavedOnAGuess) {
  Place p;
  ASSERT_TRUE(p.ready);
  const nlohmann::json original = p.Hits("--save-scan yes");
  ASSERT_TRUE(p.Wipe());
  EXPECT_EQ(p.Hits("").size(), 0u);
  EXPECT_NE(p.Err().find("Reuse it? no (no terminal to ask; use --reuse-scan or --save-scan yes|no)"),
            std::string::npos)
      << p.Err();
  EXPECT_EQ(p.Err().find("Reused"), std::string::npos) << p.Err();
  // A short scan is not offered for saving, and --save-scan no never saves.
  EXPECT_EQ(p.Err().find("Save the data"), std::string::npos) << p.Err();
  const std::vector<uint8_t> kept = test::ReadFile(p.data);
  EXPECT_EQ(p.Hits("--reuse-scan no --save-scan no").size(), 0u);
  EXPECT_EQ(test::ReadFile(p.data), kept);
  EXPECT_EQ(p.Hits("--reuse-scan yes"), original);
}

TEST(CliScanData, TheReuseQuestionIsAskedOnATerminal) {
  Place p;
  ASSERT_TRUE(p.ready);
  const nlohmann::json original = p.Hits("--save-scan yes");
  ASSERT_TRUE(p.Wipe());
  for (const char* typed : {"y\n", "\n"}) {
    SCOPED_TRACE(typed);
    const std::string json = p.dir.File(std::string("t") + (typed[0] == 'y' ? "y" : "n") + ".json");
    test::TerminalRun run({"scan", p.image, "--scan-data", p.data,
                           "--json", json},
                          {"LANG=C", "LC_ALL=", "LC_MESSAGES="});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.WaitFor("Reuse it? [y/N] ")) << run.output();
    run.Type(typed);
    EXPECT_EQ(run.Finish(), 0) << run.output();
    const std::vector<uint8_t> b = test::ReadFile(json);
    const nlohmann::json hits = nlohmann::json::parse(std::string(b.begin(), b.end())).at("hits");
    EXPECT_EQ(hits, typed[0] == 'y' ? original : nlohmann::json::array()) << run.output();
  }
}

TEST(CliScanData, ASaveThatCannotBeWrittenFailsTheCommand) {
  Place p;
  ASSERT_TRUE(p.ready);
  const test::CommandResult r = RunCli(
      "scan " + p.image + " --save-scan yes --scan-data " + p.dir.File("missing/folder/scan.dat") + " 2>&1", "LANG=C");
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.out.find("The scan data could not be saved."), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Scan data saved"), std::string::npos) << r.out;
}

TEST(CliScanData, TheFileGoesToTheStateFolderByDefault) {
  Place p;
  ASSERT_TRUE(p.ready);
  const std::string home = p.dir.File("home");
  const test::CommandResult r =
      RunCli("scan " + p.image + " --save-scan yes 2>&1", "LANG=C TROVIUM_HOME=" + home);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_GT(test::ReadFile(home + "/DiskScanData.dat").size(), 4u) << r.out;
}

}  // namespace
}  // namespace trovium
