// `trovium-cli devices` on a fake machine, run the way a script would.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/test_support.h"
#include "platform/fake_block_tree.h"

namespace trovium {
namespace {

struct CliRun {
  int exit_code = -1;
  nlohmann::json json;
};

// Builds the command line from the fake tree's roots and drops stderr so only the JSON on stdout
// is parsed; parsing without exceptions yields a discarded value on bad output, so the assertions
// fail instead of throwing.
CliRun Devices(const test::FakeBlockTree& tree, const std::string& args) {
  const platform::BlockDeviceRoots roots = tree.roots();
  const test::CommandResult run = test::RunCli("devices --json " + args + " --sysfs-root " + roots.sysfs +
                                              " --dev-root " + roots.dev + " --mountinfo " + roots.mountinfo +
                                              " 2>/dev/null");
  CliRun r;
  r.exit_code = run.exit_code;
  r.json = nlohmann::json::parse(run.out, nullptr, false);
  return r;
}

TEST(DeviceEnumCli, JsonListsByListType) {
  test::TempDir dir;
  test::FakeBlockTree tree(dir.path());
  tree.AddDisk("sda", "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0", 6442450944ull, false, "8:0",
               "ATA     ", "Big Disk");
  tree.AddPartition("sda", "sda1", 1, 4294969344ull, 2147481600ull, "8:1");
  tree.AddDisk("sdb", "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0", 30031872, true,
               "8:16", "SanDisk ", "Cruzer Blade");
  tree.AddPartition("sdb", "sdb1", 1, 2048, 30029824, "8:17");

  // Volumes come before drives: sda1, sdb1, sda, sdb, so index 2 is the first drive.
  CliRun all = Devices(tree, "");
  ASSERT_EQ(all.exit_code, 0);
  ASSERT_TRUE(all.json.is_array());
  ASSERT_EQ(all.json.size(), 4u);
  EXPECT_EQ(all.json[0]["kind"], "volume");
  EXPECT_EQ(all.json[0]["name"], "sda1");
  EXPECT_EQ(all.json[0]["start_lba"].get<uint64_t>(), 4294969344ull);
  EXPECT_EQ(all.json[0]["volume_path"], tree.DevNode("sda1"));
  // No label and no file system are known, so both parts of the display name are empty.
  EXPECT_EQ(all.json[0]["display_name"], " (sda1: )");
  EXPECT_EQ(all.json[2]["kind"], "drive");
  // Vendor padding is trimmed and the vendor joined to the model with one space.
  EXPECT_EQ(all.json[2]["display_name"], "ATA Big Disk");
  EXPECT_EQ(all.json[2]["sector_count"].get<uint64_t>(), 6442450944ull);
  EXPECT_EQ(all.json[2]["bus"], "ata");

  // List type 3 keeps removable entries only, the volume before its drive.
  CliRun removable = Devices(tree, "--list-type 3");
  ASSERT_EQ(removable.exit_code, 0);
  ASSERT_EQ(removable.json.size(), 2u);
  EXPECT_EQ(removable.json[0]["name"], "sdb1");
  EXPECT_EQ(removable.json[1]["device_path"], tree.DevNode("sdb"));
  EXPECT_EQ(removable.json[1]["removable"], true);

  test::TempDir empty_dir;
  test::FakeBlockTree empty(empty_dir.path());
  CliRun none = Devices(empty, "");
  // No drive gives exit code 1, yet an empty JSON array is still printed.
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.json, nlohmann::json::array());
}

}  // namespace
}  // namespace trovium
