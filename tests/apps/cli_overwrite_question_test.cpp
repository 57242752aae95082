// trovium-cli recover meeting files that were in the output before: on a
// terminal it asks, on a line of its own that the progress line leaves
// alone, "all" or "none" answer every later clash, and Ctrl-C ends the wait;
// without a terminal nothing is overwritten and nothing waits; --yes and --no
// answer instead of the person; --help states the defaults.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/terminal_run.h"
#include "common/test_support.h"

namespace trovium {
namespace {

namespace fs = std::filesystem;

const std::vector<uint8_t> kOld = {'k', 'e', 'p', 't'};

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// A fresh folder holding the demo image's deleted files, each replaced by
// kOld: a second export of them clashes with every one.
class ClashingOutput {
 public:
  ClashingOutput() {
    const test::CommandResult first =
        test::RunCli("recover '" + image_ + "' --out '" + out_.path() + "' --deleted --overwrite overwrite 2>&1");
    EXPECT_EQ(first.exit_code, 0) << first.out;
    for (const auto& e : fs::recursive_directory_iterator(out_.path())) {
      if (!IsRecovered(e)) continue;
      recovered_[e.path().string()] = test::ReadFile(e.path().string());
      EXPECT_TRUE(test::WriteFile(e.path().string(), kOld));
    }
  }

  bool ready() const { return recovered_.size() == 16; }
  const std::string& path() const { return out_.path(); }
  const std::string& image() const { return image_; }

  std::vector<std::string> Args(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args{"recover", image_, "--out", out_.path(), "--deleted"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // How many files the second export overwrote with their recovered bytes;
  // every other one must still hold kOld, and no numbered copy may appear.
  size_t Overwritten() const {
    size_t overwritten = 0, files = 0;
    for (const auto& e : fs::recursive_directory_iterator(out_.path())) {
      if (!IsRecovered(e)) continue;
      ++files;
      const auto was = recovered_.find(e.path().string());
      if (was == recovered_.end()) {
        ADD_FAILURE() << "a new file: " << e.path();
        continue;
      }
      const std::vector<uint8_t> now = test::ReadFile(e.path().string());
      if (now == was->second) ++overwritten;
      else EXPECT_EQ(now, kOld) << e.path();
    }
    EXPECT_EQ(files, recovered_.size());
    return overwritten;
  }

 private:
  // Every export adds its report ("report.json", "report (2).json", ...).
  static bool IsRecovered(const fs::directory_entry& e) {
    return e.is_regular_file() && e.path().filename().string().rfind("report", 0) != 0;
  }

  const std::string image_ = test::TestDataPath("fixtures/disk-mbr.img");
  test::TempDir out_;
  std::map<std::string, std::vector<uint8_t>> recovered_;
};

TEST(CliOverwriteQuestion, AnsweredOnTheTerminalWithAllAndNone) {
  struct Case {
    const char* lang;
    std::vector<std::string> answers;  // one per question asked
    size_t overwritten;
  } cases[] = {
      {"C", {"A"}, 16},                        // all: the first and every later clash
      {"C", {"N"}, 0},                         // none
      {"C", {"y", "n", "all"}, 15},            // one, not the next, then the rest
      {"zh_CN.UTF-8", {"否", "全部跳过"}, 0},  // the Chinese words
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lang << ", " << c.answers.size() << " answers, first " << c.answers[0]);
    ClashingOutput out;
    ASSERT_TRUE(out.ready());
    const bool chinese = std::string(c.lang).rfind("zh", 0) == 0;
    const std::string question = chinese ? "，已经存在，是否覆盖？" : " already exists. Overwrite?";
    test::TerminalRun run(out.Args(), {"LANG=" + std::string(c.lang), "LC_ALL=", "LC_MESSAGES="});
    ASSERT_TRUE(run.started());
    for (const std::string& answer : c.answers) {
      ASSERT_TRUE(run.WaitFor(question)) << run.output();
      // Time for the progress line's ticks (every 100 ms): a redraw while
      // the question waits would land on the question's line.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      run.Type(answer + "\n");
    }
    EXPECT_EQ(run.Finish(), 0) << run.output();
    EXPECT_EQ(Occurrences(run.output(), question), c.answers.size()) << run.output();
    EXPECT_NE(run.output().find(chinese ? " 个文件  " : " files  "), std::string::npos)
        << "no progress line drawn: " << run.output();
    // Each question is still on the screen, alone on its line with its answer.
    size_t shown = 0;
    for (const std::string& line : test::ScreenLines(run.output())) {
      if (line.find(question) == std::string::npos) continue;
      ++shown;
      EXPECT_EQ(line.rfind(out.path(), 0), 0u) << line;  // starts with the file's path
      EXPECT_EQ(line.find(" MB "), std::string::npos) << line;
      EXPECT_EQ(line.find(" files "), std::string::npos) << line;
    }
    EXPECT_EQ(shown, c.answers.size()) << run.output();
    EXPECT_EQ(out.Overwritten(), c.overwritten) << run.output();
  }
}

TEST(CliOverwriteQuestion, CtrlCWhileTheQuestionWaitsStopsTheExport) {
  ClashingOutput out;
  ASSERT_TRUE(out.ready());
  test::TerminalRun run(out.Args(), {"LANG=C", "LC_ALL=", "LC_MESSAGES="});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.WaitFor("(Enter: no): ")) << run.output();
  run.Type("\x03");  // the terminal turns it into SIGINT
  EXPECT_EQ(run.Finish(), 130) << run.output();
  EXPECT_EQ(out.Overwritten(), 0u) << run.output();
}

TEST(CliOverwriteQuestion, WithoutATerminalNothingIsOverwrittenAndNothingWaits) {
  struct Case {
    const char* before;  // what feeds standard input: a pipe ...
    const char* options;
    const char* after;   // ... or a redirection
    size_t told;         // times "no terminal" is said
  } cases[] = {
      {"", "", "</dev/null", 0},                   // the default is skip: no question at all
      {"", " --yes", "</dev/null", 0},             // --yes answers questions; skip asks none
      {"echo A |", " --overwrite ask", "", 1},     // asked, but a pipe is nobody to answer: said once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << c.options << c.after);
    ClashingOutput out;
    ASSERT_TRUE(out.ready());
    // A run that waited for an answer would be ended by timeout (exit 124).
    const std::string line = std::string(c.before) + " LANG=C LC_ALL= LC_MESSAGES= timeout 120 " + TROVIUM_BIN_DIR +
                             "/trovium-cli recover '" + out.image() + "' --out '" + out.path() + "' --deleted" +
                             c.options + " 2>&1 " + c.after;
    const test::CommandResult r = test::RunCommand(line);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("16 skipped (already there)"), std::string::npos) << r.out;
    EXPECT_EQ(Occurrences(r.out, "no terminal"), c.told) << r.out;
    EXPECT_EQ(out.Overwritten(), 0u) << r.out;
  }
}

TEST(CliOverwriteQuestion, YesAndNoAnswerInsteadOfThePersonAtTheTerminal) {
  struct Case {
    std::vector<std::string> options;
    size_t overwritten;
  } cases[] = {
      {{"--no"}, 0},
      {{"--no", "--overwrite", "ask"}, 0},
      {{"--yes"}, 16},  // under ask, the default on a terminal, yes overwrites
      {{"--yes", "--overwrite", "skip"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.options[0] << " and " << c.options.size() - 1 << " more");
    ClashingOutput out;
    ASSERT_TRUE(out.ready());
    test::TerminalRun run(out.Args(c.options), {"LANG=C", "LC_ALL="});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.Finish(), 0) << run.output();
    EXPECT_EQ(run.output().find("Overwrite?"), std::string::npos) << run.output();
    EXPECT_EQ(out.Overwritten(), c.overwritten) << run.output();
  }
  // --no never overwrites: together with --overwrite overwrite it is refused.
  ClashingOutput out;
  ASSERT_TRUE(out.ready());
  const test::CommandResult both = test::RunCli("recover '" + out.image() + "' --out '" + out.path() +
                                                "' --deleted --no --overwrite overwrite 2>&1");
  EXPECT_NE(both.exit_code, 0) << both.out;
  EXPECT_NE(both.out.find("--no never overwrites"), std::string::npos) << both.out;
  EXPECT_EQ(out.Overwritten(), 0u);
}

TEST(CliHelp, StatesTheDefaults) {
  struct Case {
    const char* command;
    std::vector<std::string> shown;
  } cases[] = {
      {"recover", {"default: ask when standard input is a terminal, else skip", "default: keep",
                   "default: report.json in the output folder", "default: every volume", "default: every file",
                   "Flags are off unless given"}},
      {"scan", {"default: all", "default: the whole source", "default: not written"}},
      {"devices", {"default: 0"}},
  };
  for (const Case& c : cases) {
    const test::CommandResult r = test::RunCli(std::string(c.command) + " --help 2>&1");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // CLI11 wraps long descriptions: compare with the line breaks and indents folded.
    std::string folded;
    for (char ch : r.out) {
      if (ch == '\n') ch = ' ';
      if (ch == ' ' && !folded.empty() && folded.back() == ' ') continue;
      folded.push_back(ch);
    }
    for (const std::string& s : c.shown) {
      EXPECT_NE(folded.find(s), std::string::npos) << c.command << ": " << s << "\n" << r.out;
    }
  }
}

}  // namespace
}  // namespace trovium
