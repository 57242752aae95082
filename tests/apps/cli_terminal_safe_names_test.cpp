// Names from a disk are printed so that they cannot drive the terminal: the
// control characters of a crafted FAT long name come out as '^' on one line.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/terminal_text.h"
#include "common/test_support.h"

namespace trovium {
namespace {

TEST(TerminalSafe, ControlCharactersBecomeCarets) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain.txt", "plain.txt"},
      {"\x1b]0;title\x07", "^]0;title^"},
      {"line\r\nbreak\ttab\x7f", "line^^break^tab^"},
      {"csi\xc2\x9b" "2J", "csi^2J"},                    // U+009B, the one-byte CSI
      {"\xe7\x85\xa7\xe7\x89\x87.jpg", "\xe7\x85\xa7\xe7\x89\x87.jpg"},  // Chinese stays
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},                  // U+00A0 is no control
      {std::string("nul\0x", 5), "nul^x"},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::TerminalSafe(c.in), c.out);
}

TEST(TerminalSafe, ACraftedFatNameListsAsOneSafeLine) {
  for (const char* tool : {"mkfs.fat", "mcopy"}) ASSERT_TRUE(test::RequireTool(tool));
  test::TempDir dir;
  const std::string image = dir.File("fat.img");
  const std::string file = dir.File("content");
  ASSERT_TRUE(test::WriteFile(file, std::vector<uint8_t>{'h', 'i', '\n'}));
  ASSERT_EQ(test::RunCommand("truncate -s 32M '" + image + "' && mkfs.fat -F 16 '" + image + "' >/dev/null && "
                             "mcopy -i '" + image + "' '" + file + "' '::evil-name-here.txt'").exit_code, 0);
  // The long name's first characters "vil-" (UTF-16) become ESC, BEL, CR, LF.
  std::vector<uint8_t> bytes = test::ReadFile(image);
  const std::vector<uint8_t> pattern = {'e', 0, 'v', 0, 'i', 0, 'l', 0, '-', 0};
  auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
  ASSERT_NE(at, bytes.end());
  at[2] = 0x1B;
  at[4] = 0x07;
  at[6] = 0x0D;
  at[8] = 0x0A;
  ASSERT_TRUE(test::WriteFile(image, bytes));

  const test::CommandResult r = test::RunCli("ls '" + image + "'", "LC_ALL=C");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  for (char c : {'\x1b', '\x07', '\r'}) EXPECT_EQ(r.out.find(c), std::string::npos) << r.out;
  size_t lines = 0;
  size_t from = 0;
  while ((from = r.out.find("name-here.txt", from)) != std::string::npos) {
    const size_t line_start = r.out.rfind('\n', from) + 1;
    EXPECT_EQ(r.out.substr(line_start, from - line_start), "  e^^^^") << r.out;
    ++lines;
    ++from;
  }
  EXPECT_EQ(lines, 1u) << r.out;
}

}  // namespace
}  // namespace trovium
