// Recovery onto the file systems people recover onto, which fold case: an
// NTFS source with names that only differ in case (Same.txt, same.txt and
// SAME.txt in one folder; folders Photos and photos; a deleted
// "Report Final.txt" beside an existing "report final.txt") is exported onto
// a FAT32 image mounted through fusefat, read back with mtools, and onto an
// exFAT image mounted through exfat-fuse. Every file must land with its own
// bytes, none overwritten by another, and the summary must count what is on
// the output.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "common/test_support.h"
#include "export/privileged_support.h"
#include "platform/private_folder.h"

namespace trovium {
namespace {

namespace fs = std::filesystem;

// Each file of the source holds its own path, 40 times over.
const char* const kSourceFiles[] = {"docs/Same.txt", "docs/same.txt",     "docs/SAME.txt",    "docs/other.txt",
                                    "Photos/a.jpg",  "photos/a.jpg",      "photos/b.jpg",     "report final.txt",
                                    "README",        "readme",            "Report Final.txt"};

std::string Content(const std::string& rel) {
  std::string s;
  for (int i = 0; i < 40; ++i) s += rel + "\n";
  return s;
}

// The path a content names, or "" when it is no source file's.
std::string Owner(const std::string& content) {
  for (const char* rel : kSourceFiles)
    if (content == Content(rel)) return rel;
  return "";
}

struct Outcome {
  int exit_code = -1;
  nlohmann::json summary;
  std::map<std::string, int> owners;  // source path -> output files holding its bytes
  int strangers = 0;                  // output files holding no source file's bytes
};

void Count(Outcome& o, const std::string& name, const std::string& content) {
  if (name == "report.json") return;
  const std::string owner = Owner(content);
  if (owner.empty()) {
    ADD_FAILURE() << name << " holds bytes of no source file";
    o.strangers++;
  } else {
    o.owners[owner]++;
  }
}

// Exports the whole source into `out` with the CLI's JSON summary.
void Recover(const std::string& out, Outcome& o) {
  const test::CommandResult r =
      test::RunCli("recover '" + test::TestDataPath("ntfs-case.img") + "' --out '" + out + "' --no --json");
  o.exit_code = r.exit_code;
  o.summary = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_FALSE(o.summary.is_discarded()) << r.out;
}

void ExpectEveryFileOnce(const Outcome& o) {
  EXPECT_EQ(o.exit_code, 0) << o.summary.dump();
  for (const char* rel : kSourceFiles) {
    const auto it = o.owners.find(rel);
    EXPECT_EQ(it == o.owners.end() ? 0 : it->second, 1) << rel;
  }
  EXPECT_EQ(o.strangers, 0);
  const size_t n = std::size(kSourceFiles);
  EXPECT_EQ(o.summary["recovered"], n) << o.summary.dump();
  EXPECT_EQ(o.summary["selected"], n) << o.summary.dump();
}

bool Mountable() { return geteuid() == 0 && access("/dev/fuse", R_OK | W_OK) == 0; }

TEST(CaseInsensitiveOutput, FatThroughFusefatHoldsEveryFile) {
  if (!Mountable()) GTEST_SKIP() << "needs root and /dev/fuse to mount through FUSE";
  for (const char* tool : {"mkfs.fat", "fusefat", "mdir", "mcopy"}) ASSERT_TRUE(test::RequireTool(tool));
  setenv("MTOOLS_SKIP_CHECK", "1", 1);
  test::TempDir dir;
  const std::string fat = dir.File("fat.img");
  ASSERT_TRUE(test::Run({"mkfs.fat", "-F", "32", "-C", fat, "65536"}));
  test::FuseMount mount;
  ASSERT_TRUE(test::MountFusefat(fat, dir.File("mnt"), mount));
  Outcome o;
  Recover(mount.point, o);
  ASSERT_TRUE(mount.Unmount());

  // Read back by another implementation of FAT.
  std::string listing;
  ASSERT_TRUE(test::Run({"mdir", "-i", fat, "-/", "-b", "::/"}, &listing));
  std::istringstream lines(listing);
  for (std::string path; std::getline(lines, path);) {
    if (path.empty() || path.back() == '/') continue;
    std::string content;
    if (!test::Run({"mcopy", "-n", "-i", fat, path, "-"}, &content)) continue;  // a folder
    Count(o, fs::path(path).filename().string(), content);
  }
  ExpectEveryFileOnce(o);
}

TEST(CaseInsensitiveOutput, ExfatThroughExfatFuseHoldsEveryFile) {
  if (!Mountable()) GTEST_SKIP() << "needs root and /dev/fuse to mount through FUSE";
  for (const char* tool : {"losetup", "mkfs.exfat", "mount.exfat-fuse"}) ASSERT_TRUE(test::RequireTool(tool));
  test::TempDir dir;
  const std::string img = dir.File("exfat.img");
  ASSERT_TRUE(test::Run({"truncate", "-s", "32M", img}));
  ASSERT_TRUE(test::Run({"mkfs.exfat", img}));
  test::LoopDevice loop;
  if (!loop.Attach(img, false)) GTEST_SKIP() << "no loop device available";
  test::FuseMount mount;
  mount.point = dir.File("mnt");
  ASSERT_TRUE(platform::MakePrivateFolder(mount.point));
  ASSERT_TRUE(test::Run({"mount.exfat-fuse", loop.path, mount.point}));
  mount.mounted = true;
  Outcome o;
  Recover(mount.point, o);
  // Read back after a fresh mount, so nothing comes from the first mount's cache.
  ASSERT_TRUE(mount.Unmount());
  ASSERT_TRUE(test::Run({"mount.exfat-fuse", "-o", "ro", loop.path, mount.point}));
  mount.mounted = true;
  for (const auto& e : fs::recursive_directory_iterator(mount.point)) {
    if (!e.is_regular_file()) continue;
    const std::vector<uint8_t> bytes = test::ReadFile(e.path().string());
    Count(o, e.path().filename().string(), std::string(bytes.begin(), bytes.end()));
  }
  ExpectEveryFileOnce(o);
}

}  // namespace
}  // namespace trovium
