// The command line's own answers: --version, --help with the exit codes,
// usage errors as 1, recovery modes by name, a volume that is not there, and
// an output folder made when missing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/test_support.h"
#include "core/program_identity.h"

namespace trovium {
namespace {

test::CommandResult Cli(const std::string& args) { return test::RunCli(args + " 2>&1"); }

TEST(CliExitCodes, VersionHelpAndUsageErrors) {
  const test::CommandResult version = Cli("--version");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_NE(version.out.find(std::string("trovium-cli ") + kProgramVersion), std::string::npos) << version.out;
  for (const char* help : {"--help", "ls --help", "recover --help"}) {
    const test::CommandResult r = Cli(std::string(help));
    EXPECT_EQ(r.exit_code, 0) << help;
    EXPECT_NE(r.out.find("Exit codes:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("130  interrupted"), std::string::npos) << r.out;
  }
  // No subcommand, an unknown option, a missing argument, a bad mode: usage errors.
  for (const char* wrong : {"", "ls --bogus x", "ls", "scan --mode bogus x", "scan --mode 7 x"}) {
    EXPECT_EQ(Cli(std::string(wrong)).exit_code, 1) << wrong;
  }
}

TEST(CliExitCodes, ModesByNameOrNumber) {
  const std::string image = test::TestDataPath("fixtures/fat16.img");
  for (const char* mode : {"partition", "PARTITION", "3"}) {
    const test::CommandResult r = Cli("scan '" + image + "' --mode " + std::string(mode) + " --start 0 --count 64");
    EXPECT_EQ(r.exit_code, 0) << mode << "\n" << r.out;
    EXPECT_NE(r.out.find("doneSectors: 64\n"), std::string::npos) << r.out;  // not a whole chunk
  }
}

TEST(CliExitCodes, RecoverVolumeAndOutputFolder) {
  const std::string image = test::TestDataPath("fixtures/disk-mbr.img");
  test::TempDir dir;
  const test::CommandResult none = Cli("recover '" + image + "' --out '" + dir.path() + "' --volume 99");
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.out.find("there is no volume 99"), std::string::npos) << none.out;

  // A missing output folder is made with its parents.
  const std::string out = dir.File("new/deeper/out");
  const test::CommandResult made = Cli("recover '" + image + "' --out '" + out + "' --deleted --no");
  EXPECT_EQ(made.exit_code, 0) << made.out;
  EXPECT_TRUE(std::filesystem::is_directory(out + "/Trovium恢复的文件")) << made.out;
}

}  // namespace
}  // namespace trovium
