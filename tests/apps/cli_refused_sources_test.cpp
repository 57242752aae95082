// Sources that are neither an image file nor a block device: each command
// refuses them at once (a FIFO would otherwise hold the open until a writer
// came, deaf to Ctrl-C) and says what they are.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "cli/cli_text.h"
#include "platform/source_file.h"

namespace trovium {
namespace {

class RefusedSources : public ::testing::Test {
 protected:
  void SetUp() override {
    fifo_ = dir_.File("pipe");
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    socket_path_ = dir_.File("sock");
    sock_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock_, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socket_path_.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, socket_path_.c_str());
    ASSERT_EQ(::bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  void TearDown() override {
    if (sock_ >= 0) ::close(sock_);
  }

  test::TempDir dir_;
  std::string fifo_, socket_path_;
  int sock_ = -1;
};

TEST_F(RefusedSources, PlatformRefusesEveryKindThatIsNoMedium) {
  for (const std::string& path : {fifo_, socket_path_, std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    const platform::SourceOpenResult r = platform::OpenSourceReadOnly(path);
    EXPECT_LT(r.fd, 0);
    EXPECT_EQ(r.error, platform::OpenError::kNotAMedium);
    EXPECT_NE(cli::OpenErrorText(r, path).find("pipe, socket or character device"), std::string::npos);
  }
  // The device-group hint is for block devices only.
  platform::SourceOpenResult denied;
  denied.error = platform::OpenError::kPermission;
  denied.err_no = EACCES;
  EXPECT_EQ(cli::OpenErrorText(denied, "/x/a.img"), "cannot open /x/a.img: permission denied");
  denied.is_block_device = true;
  EXPECT_NE(cli::OpenErrorText(denied, "/dev/sdz").find("'disk' group"), std::string::npos);
}

// Every command ends at once with exit code 1 (timeout would answer 124).
TEST_F(RefusedSources, EveryCommandEndsAtOnce) {
  const std::string out = dir_.File("out");
  ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
  for (const std::string& path : {fifo_, socket_path_, std::string("/dev/null")}) {
    for (const std::string& command : std::vector<std::string>{"ls", "scan", "sectors", "recover --out '" + out + "'"}) {
      SCOPED_TRACE(path + " " + command);
      const test::CommandResult r =
          test::RunCli(command + " '" + path + "' 2>&1", "timeout 20");
      EXPECT_EQ(r.exit_code, 1) << r.out;
      EXPECT_NE(r.out.find("pipe, socket or character device"), std::string::npos) << r.out;
    }
  }
}

}  // namespace
}  // namespace trovium

namespace trovium {
namespace {

// An empty source and one shorter than a sector give every command the same
// answer: exit 1, "holds no whole sector".
TEST(SectorlessSources, EveryCommandGivesTheSameAnswer) {
  test::TempDir dir;
  const std::string out = dir.File("out");
  ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
  ASSERT_TRUE(test::WriteFile(dir.File("empty.img"), std::vector<uint8_t>{}));
  ASSERT_TRUE(test::WriteFile(dir.File("short.img"), std::vector<uint8_t>(511, 0x55)));
  for (const char* name : {"empty.img", "short.img"}) {
    for (const std::string& command : std::vector<std::string>{"ls", "scan", "sectors", "recover --out '" + out + "'"}) {
      SCOPED_TRACE(std::string(name) + " " + command);
      const test::CommandResult r = test::RunCli(command + " '" + dir.File(name) + "' 2>&1", "timeout 20");
      EXPECT_EQ(r.exit_code, 1) << r.out;
      EXPECT_NE(r.out.find("holds no whole sector"), std::string::npos) << r.out;
    }
  }
}

}  // namespace
}  // namespace trovium
