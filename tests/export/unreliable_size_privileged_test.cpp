// One deleted FAT entry whose size field claims 4 GiB on a 16 MiB volume (a
// damaged directory) must not block the recovery of the rest: it is left out
// of the free-space check, written as far as the volume goes, and flagged in
// the summary and the report. The output is a 48 MiB tmpfs (root only), far
// too small for the claimed size and large enough for the whole volume.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/test_support.h"
#include "export/privileged_support.h"

namespace trovium {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

// Sets the size field of the deleted short entry "?ICTIM  BIN" to 0xFFFFFFFF.
bool CorruptDeletedSize(const std::string& image) {
  std::vector<uint8_t> bytes = test::ReadFile(image);
  const std::string rest = "ICTIM  BIN";  // "VICTIM  BIN" with its first byte marked deleted
  for (size_t i = 0; i + 32 <= bytes.size(); i += 32) {
    if (bytes[i] != 0xE5 || std::string(bytes.begin() + static_cast<long>(i) + 1,
                                         bytes.begin() + static_cast<long>(i) + 11) != rest)
      continue;
    for (size_t k = 28; k < 32; ++k) bytes[i + k] = 0xFF;
    return test::WriteFile(image, bytes);
  }
  return false;
}

TEST(UnreliableSize, OneHugeDeletedEntryDoesNotBlockTheRest) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  for (const char* tool : {"mkfs.fat", "mcopy", "mdel"}) ASSERT_TRUE(test::RequireTool(tool));
  setenv("MTOOLS_SKIP_CHECK", "1", 1);
  test::TempDir dir;
  const std::string image = dir.File("src.img");
  ASSERT_TRUE(test::Run({"mkfs.fat", "-F", "16", "-C", image, "16384"}));
  const std::map<std::string, std::vector<uint8_t>> kept = {
      {"A.TXT", Pattern(3000, 1)}, {"B.BIN", Pattern(200000, 2)}, {"C.TXT", Pattern(700, 3)}};
  for (const auto& [name, bytes] : kept) {
    ASSERT_TRUE(test::WriteFile(dir.File(name), bytes));
    ASSERT_TRUE(test::Run({"mcopy", "-i", image, dir.File(name), "::/" + name}));
  }
  ASSERT_TRUE(test::WriteFile(dir.File("VICTIM.BIN"), Pattern(50000, 4)));
  ASSERT_TRUE(test::Run({"mcopy", "-i", image, dir.File("VICTIM.BIN"), "::/VICTIM.BIN"}));
  ASSERT_TRUE(test::Run({"mdel", "-i", image, "::/VICTIM.BIN"}));
  ASSERT_TRUE(CorruptDeletedSize(image));

  const std::string mnt = dir.File("mnt");
  fs::create_directory(mnt);
  ASSERT_EQ(mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=48m"), 0) << "mount tmpfs";
  const test::CommandResult r = test::RunCli("recover '" + image + "' --out '" + mnt + "' --no --json");
  std::map<std::string, std::vector<uint8_t>> got;
  std::map<std::string, uint64_t> sizes;
  nlohmann::json report;
  for (const auto& e : fs::recursive_directory_iterator(mnt)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    sizes[name] = e.file_size();
    if (name == "report.json") {
      const std::vector<uint8_t> text = test::ReadFile(e.path().string());
      report = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    } else if (e.file_size() < (1u << 20)) {
      got[name] = test::ReadFile(e.path().string());
    }
  }
  umount(mnt.c_str());

  ASSERT_EQ(r.exit_code, 0) << r.out;
  const nlohmann::json summary = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(summary.is_object()) << r.out;
  EXPECT_EQ(summary["recovered"], 4) << r.out;
  EXPECT_EQ(summary["unreliable_size"], 1) << r.out;
  for (const auto& [name, bytes] : kept) EXPECT_TRUE(got[name] == bytes) << name;
  // The damaged entry holds what the volume gives from its first cluster on,
  // never more than the volume.
  std::string victim;
  for (const auto& [name, size] : sizes)
    if (name.find("ICTIM") != std::string::npos) victim = name;
  ASSERT_FALSE(victim.empty());
  EXPECT_GE(sizes[victim], 50000u);
  EXPECT_LE(sizes[victim], 16u << 20);

  ASSERT_TRUE(report.is_object()) << "report.json missing or not valid JSON";
  int flagged = 0;
  for (const nlohmann::json& f : report["files"]) {
    const bool is_victim = f["source_path"].get<std::string>().find("ICTIM") != std::string::npos;
    EXPECT_EQ(f["status"], is_victim ? "unreliable_size" : "recovered") << f.dump();
    flagged += is_victim;
  }
  EXPECT_EQ(flagged, 1);
  EXPECT_EQ(report["files"].size(), 4u);
}

}  // namespace
}  // namespace trovium
