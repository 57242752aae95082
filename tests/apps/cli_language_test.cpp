// The command line speaks the locale's language: every kind of message
// (usage errors, open errors, listings, summaries, questions, progress lines,
// help) in English under LANG=C.UTF-8 and in Chinese under LANG=zh_CN.UTF-8,
// never the two mixed. Names from the disk and volume titles are shown as
// they are, whatever the language.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_text.h"
#include "common/terminal_run.h"
#include "common/test_support.h"

namespace trovium {
namespace {

// True when the text holds a CJK ideograph or full-width punctuation.
bool HasChinese(const std::string& s) {
  for (size_t i = 0; i + 2 < s.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    // U+4E00..U+9FFF: E4 B8 80 .. E9 BF BF; U+3000..U+303F and U+FF00..U+FFEF: E3 80 xx, EF BC/BD xx.
    if (b0 >= 0xE4 && b0 <= 0xE9) return true;
    if (b0 == 0xE3 && b1 == 0x80) return true;
    if (b0 == 0xEF && (b1 == 0xBC || b1 == 0xBD)) return true;
  }
  return false;
}

// The output's lines without those holding one of `names` (volume titles and
// folder names, Chinese in both languages).
std::string WithoutNames(const std::string& out, const std::vector<std::string>& names) {
  std::string kept;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    bool named = false;
    for (const std::string& n : names) named |= !n.empty() && line.find(n) != std::string::npos;
    if (!named) kept += line + "\n";
    at = end + 1;
  }
  return kept;
}

const char* kEnglish = "env -u LC_ALL -u LC_MESSAGES LANG=C.UTF-8";
const char* kChinese = "env -u LC_ALL -u LC_MESSAGES LANG=zh_CN.UTF-8";

struct Case {
  const char* kind;
  std::string args;  // after the program, stdout and stderr together; "@" is "en" or "zh"
  int exit_code;
  const char* english;  // a piece of the message in each language
  const char* chinese;
};

class CliLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = test::TestDataPath("fixtures/disk-mbr.img");
    ASSERT_TRUE(test::WriteFile(dir_.File("empty.img"), {}));
    ASSERT_TRUE(test::WriteFile(dir_.File("zeros.img"), std::vector<uint8_t>(1 << 20, 0)));
    // The volume titles of the image (they change with the view), the names of
    // its files and the recovered-files folder keep their names in both languages.
    for (const char* view : {"", " --deleted", " --existing"}) {
      const std::string json = test::RunCli("ls '" + image_ + "' --json" + view).out;
      for (const char* key : {"\"title\":\"", "\"path\":\""}) {
        for (size_t at = 0; (at = json.find(key, at)) != std::string::npos;) {
          at += std::string(key).size();
          const std::string value = json.substr(at, json.find('"', at) - at);
          names_.push_back(value.substr(value.rfind('/') + 1));
        }
      }
    }
    names_.push_back("恢复的文件");
    names_.push_back("找到的文件");  // the volume of the files found by their content
    names_.push_back("视频文件");    // the volumes of rebuilt videos, named in --video's help
    names_.push_back("MTS视频");
  }

  static std::string Tagged(std::string args, const std::string& tag) {
    for (size_t at; (at = args.find('@')) != std::string::npos;) args.replace(at, 1, tag);
    return args;
  }

  void Check(const Case& c) {
    SCOPED_TRACE(c.kind);
    const test::CommandResult en = test::RunCli(Tagged(c.args, "en") + " 2>&1", kEnglish);
    EXPECT_EQ(en.exit_code, c.exit_code) << en.out;
    EXPECT_NE(en.out.find(c.english), std::string::npos) << en.out;
    EXPECT_FALSE(HasChinese(WithoutNames(en.out, names_))) << en.out;
    const test::CommandResult zh = test::RunCli(Tagged(c.args, "zh") + " 2>&1", kChinese);
    EXPECT_EQ(zh.exit_code, c.exit_code) << zh.out;
    EXPECT_NE(zh.out.find(c.chinese), std::string::npos) << zh.out;
    EXPECT_EQ(zh.out.find(c.english), std::string::npos) << zh.out;
  }

  std::string image_;
  test::TempDir dir_;
  std::vector<std::string> names_;
};

TEST_F(CliLanguage, EveryKindOfMessageFollowsTheLocale) {
  const std::string img = "'" + image_ + "'";
  const std::string out = "'" + dir_.File("out-@") + "'";
  // A recovery already there: the next one into the same folder meets its files.
  for (const char* tag : {"en", "zh"}) {
    const std::string held = dir_.File(std::string("held-") + tag);
    ASSERT_EQ(test::RunCli("recover " + img + " --out '" + held + "' --deleted --no").exit_code, 0);
  }
  const std::vector<Case> cases = {
      {"help", "recover --help", 0, "Exit codes:", "退出码："},
      {"usage error", "ls", 1, "Run with --help", "命令行有误"},
      {"open error", "ls /nonexistent/disk.img", 1, "no such file or device", "没有这个文件或设备"},
      {"source without a sector", "scan '" + dir_.File("empty.img") + "'", 1, "holds no whole sector",
       "完整的扇区"},
      {"nothing recognised", "ls '" + dir_.File("zeros.img") + "'", 2, "no partition table", "没有分区表"},
      {"nothing at the offset", "ls " + img + " --offset 1", 2, "at sector 1 of", "第 1 扇区处"},
      {"offset past the end", "sectors " + img + " --offset 100000000", 1, "which has only", "它只有"},
      {"listing", "ls " + img + " --deleted", 0, "(deleted)", "（已删除）"},
      {"listing head", "ls " + img, 0, "sectors, serial", "个扇区，序列号"},
      {"volume that is not there", "recover " + img + " --out " + out + " --volume 99", 1, "there is no volume 99",
       "没有编号为 99 的分区"},
      {"recovery summary", "recover " + img + " --out " + out + " --deleted --no", 0,
       "Recovered 16 of 16 files whole", "完整恢复了 16 个文件"},
      {"recovery under way", "recover " + img + " --out '" + dir_.File("out2-@") + "' --deleted --no", 0,
       "Recovering 16 files", "正在恢复 16 个文件"},
      {"question without a terminal",
       "recover " + img + " --out '" + dir_.File("held-@") + "' --deleted --overwrite ask",
       0, "Overwrite? no: there is no terminal", "是否覆盖？ 否：没有终端"},
      {"scan summary", "scan " + img + " --start 0 --count 64", 0, "doneSectors: 64", "已扫描扇区数：64"},
      {"scan range", "scan " + img + " --start 100000000 --count 1", 1, "does not lie inside", "超出了"},
      {"sector census", "sectors " + img, 0, "Sectors: ", "扇区数："},
      {"preview", "preview " + img + " --volume 1 --path cache.db", 0, "bytes, shown as hexadecimal dump",
       "字节，显示为十六进制数据"},
      {"preview of a picture", "preview " + img + " --volume 1 --path 'Music/照片_旅行.jpg'", 0, "picture (jpg)",
       "图片（jpg）"},
      {"preview of no file", "preview " + img + " --volume 1 --path nothing.txt", 1, "holds no file nothing.txt",
       "中没有文件 nothing.txt"},
      {"no devices", "devices --sysfs-root '" + dir_.path() + "' --dev-root '" + dir_.path() +
           "' --mountinfo /dev/null", 1, "no drive or volume", "没有找到这一类的磁盘或分区"},
  };
  for (const Case& c : cases) Check(c);
}

// The progress line as a person at a terminal sees it.
TEST_F(CliLanguage, ProgressLineFollowsTheLocale) {
  for (const bool chinese : {false, true}) {
    SCOPED_TRACE(chinese ? "zh" : "en");
    test::TerminalRun run({"scan", image_}, {chinese ? "LANG=zh_CN.UTF-8" : "LANG=C.UTF-8", "LC_ALL=", "LC_MESSAGES="});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.WaitFor(chinese ? " MB  文件 " : " MB  files ")) << run.output();
    EXPECT_EQ(run.Finish(), 0) << run.output();
  }
}

// The table itself: every text has both languages, the Chinese one is
// Chinese, the English one is not, and both have the same fields.
TEST(CliTextTable, EngineMessagesHaveEnglish) {
  cli::SetChineseOutput(false);
  for (const cli::EngineTextPair& pair : cli::EngineTextTable()) {
    SCOPED_TRACE(pair.en);
    EXPECT_TRUE(HasChinese(pair.zh));
    EXPECT_FALSE(HasChinese(pair.en));
  }
  // Line by line, with the varying parts carried over; unknown lines stay.
  EXPECT_EQ(cli::EngineText("扫描数据时，有8个扇区读失败，共4.00(KB)数据，可能影响您的恢复效果！\n未知"),
            "8 sectors could not be read during the scan (4.00(KB) of data); this may affect the recovery.\n未知");
  cli::SetChineseOutput(true);
  EXPECT_EQ(cli::EngineText("设备大小不正确！"), "设备大小不正确！");
  cli::SetChineseOutput(false);
}

TEST(CliTextTable, FieldsFillInOrderOrByPosition) {
  EXPECT_EQ(cli::Fill("{} of {}", {"1", "2"}), "1 of 2");
  EXPECT_EQ(cli::Fill("{1} 上的 {0}", {"a", "b"}), "b 上的 a");
  EXPECT_EQ(cli::Fill("{} {}", {"only"}), "only ");  // a missing field is left empty
}

}  // namespace
}  // namespace trovium
