// trovium-cli on the ntfs-3g volume of tests/data/ntfs-compressed.sh:
// compressed files, sparse files with holes at the start, in the middle and
// at the end, and files whose valid data ends before their size are exported
// byte for byte as Sleuth Kit's icat reads them, and listed with fls's sizes.
// A compressed unit damaged on purpose fails its file's export.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "common/tsk_truth.h"

namespace trovium {
namespace {

namespace fs = std::filesystem;

constexpr char kImage[] = "ntfs-compressed.img";
constexpr uint64_t kClusterBytes = 4096;

// The existing files of `fls -r -p -l`, by path.
std::map<std::string, test::TskEntry> SleuthKitFiles(const std::string& image) {
  std::map<std::string, test::TskEntry> out;
  for (test::TskEntry& e : test::TskListing(image))
    if (!e.dir && !e.deleted) out[e.path] = std::move(e);
  return out;
}

std::string Icat(const std::string& image, const std::string& inode) { return test::TskFileBytes(image, inode); }

std::string Contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The volume's folder that recover makes somewhere under `out`: the one
// holding "packed".
fs::path VolumeFolder(const std::string& out) {
  for (const auto& e : fs::recursive_directory_iterator(out))
    if (e.is_directory() && e.path().filename() == "packed") return e.path().parent_path();
  return {};
}

// The first cluster of a file's $DATA, as istat lists its clusters.
uint64_t FirstCluster(const std::string& image, const std::string& inode) {
  const std::string text = test::RunCommand("istat '" + image + "' " + inode).out;
  const size_t data = text.find("Type: $DATA");
  const size_t line = text.find('\n', data);
  if (data == std::string::npos || line == std::string::npos) return 0;
  return std::stoull(text.substr(line + 1));
}

TEST(CliNtfsCompressed, ExportsAndListsAsSleuthKitReads) {
  ASSERT_TRUE(test::RequireTool("fls"));
  ASSERT_TRUE(test::RequireTool("icat"));
  const std::string image = test::TestDataPath(kImage);
  const std::map<std::string, test::TskEntry> truth = SleuthKitFiles(image);
  for (const char* p : {"packed/text.txt", "packed/random.bin", "packed/small.txt", "packed/mixed.dat",
                        "packed/zeros.bin", "packed/sparse-packed.bin", "sparse-start.bin", "sparse-middle.bin",
                        "sparse-end.bin", "grown.bin"})
    ASSERT_EQ(truth.count(p), 1u) << p;

  const test::CommandResult ls = test::RunCli("ls --json '" + image + "' 2>/dev/null");
  ASSERT_EQ(ls.exit_code, 0) << ls.out;
  const nlohmann::json listing = nlohmann::json::parse(ls.out, nullptr, false);
  ASSERT_TRUE(listing.is_object()) << ls.out;
  ASSERT_EQ(listing["volumes"].size(), 1u);
  std::map<std::string, uint64_t> listed;
  for (const nlohmann::json& f : listing["volumes"][0]["files"])
    if (!f["dir"].get<bool>()) listed[f["path"].get<std::string>()] = f["size"].get<uint64_t>();

  test::TempDir out;
  const test::CommandResult r = test::RunCli("recover '" + image + "' --out '" + out.path() + "' --no 2>&1");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.find("failed"), std::string::npos) << r.out;
  const fs::path volume = VolumeFolder(out.path());
  for (const auto& [path, t] : truth) {
    SCOPED_TRACE(path);
    ASSERT_EQ(listed.count(path), 1u);
    EXPECT_EQ(listed[path], t.size);
    const std::string icat = Icat(image, t.inode);
    ASSERT_EQ(icat.size(), t.size);
    const std::string ours = Contents(volume / path);
    EXPECT_EQ(ours.size(), icat.size());
    EXPECT_TRUE(ours == icat) << "contents differ";
  }
}

// Bytes past the valid data length read as zeros even when the disk holds
// something else there; a damaged chunk header fails the compressed file.
TEST(CliNtfsCompressed, ZerosPastValidDataAndFailsADamagedUnit) {
  ASSERT_TRUE(test::RequireTool("fls"));
  ASSERT_TRUE(test::RequireTool("istat"));
  ASSERT_TRUE(test::RequireTool("icat"));
  test::TempDir work;
  const std::string image = work.File("copy.img");
  fs::copy_file(test::TestDataPath(kImage), image);
  const std::map<std::string, test::TskEntry> truth = SleuthKitFiles(image);
  const std::string grown = truth.at("grown.bin").inode;
  const std::string text = truth.at("packed/text.txt").inode;
  const std::string expected_grown = Icat(image, grown);

  // grown.bin holds 78000 valid bytes: its cluster 19 has 78000 - 19 * 4096
  // of them, the rest is zeros on the disk. Fill that rest with garbage.
  const uint64_t valid = 78000;
  const uint64_t grown_lba_byte = FirstCluster(image, grown) * kClusterBytes;
  const uint64_t text_byte = FirstCluster(image, text) * kClusterBytes;
  ASSERT_GT(grown_lba_byte, 0u);
  ASSERT_GT(text_byte, 0u);
  {
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    const uint64_t cluster_end = (valid / kClusterBytes + 1) * kClusterBytes;
    f.seekp(static_cast<std::streamoff>(grown_lba_byte + valid));
    f << std::string(cluster_end - valid, '#');
    // The first chunk header of text.txt's first unit, its signature gone.
    f.seekp(static_cast<std::streamoff>(text_byte));
    f.put('\xFF');
    f.put('\x0F');
  }
  EXPECT_EQ(Icat(image, grown), expected_grown);  // what the file system means did not change

  test::TempDir out;
  const test::CommandResult r = test::RunCli("recover '" + image + "' --out '" + out.path() + "' --no 2>&1");
  EXPECT_NE(r.out.find("; 1 failed"), std::string::npos) << r.out;
  const fs::path volume = VolumeFolder(out.path());
  EXPECT_TRUE(Contents(volume / "grown.bin") == expected_grown);
  // The others still come out right.
  EXPECT_TRUE(Contents(volume / "packed" / "random.bin") == Icat(image, truth.at("packed/random.bin").inode));
  EXPECT_TRUE(Contents(volume / "packed" / "mixed.dat") == Icat(image, truth.at("packed/mixed.dat").inode));
}

}  // namespace
}  // namespace trovium
