// Deleted FAT and exFAT data through trovium-cli on volumes written by real
// tools: a deleted folder of 500 entries over many clusters (mtools), deleted
// files fragmented around live ones (mtools, exfat-fuse), their recovered
// bytes against the bytes written, and the guessed placements marked in
// `ls --json`, the `recover --json` summary and the text summary.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace trovium {
namespace {

namespace fs = std::filesystem;

// Builds FAT and exFAT volumes with real tools, deletes files and folders on them, and checks what
// trovium-cli lists and recovers. Pattern gives each file seeded bytes, and WriteSources writes
// them into a local folder with a fixed time. mtools commands copy them into the image and delete
// them there. ListFiles reads back `ls --json`, and Recovered reads the files `recover` writes.
// The exFAT case reads a prepared image whose contents come from the same Pattern. kMtools goes
// before every mtools command; MTOOLS_SKIP_CHECK=1 makes mtools skip its consistency checks of the
// image.
const std::string kMtools = "MTOOLS_SKIP_CHECK=1 MTOOLS_LOWER_CASE=0 ";

// The contents the image scripts and these tests write.
std::vector<uint8_t> Pattern(unsigned seed, size_t length) {
  // Byte i is i*131 + seed*17 + i/509, cut to 8 bits. The i/509 term shifts the sequence every 509
  // bytes so it does not repeat every 256. For seed 1, bytes 0 and 1 are 17 and 148.
  std::vector<uint8_t> out(length);
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(i * 131 + seed * 17 + i / 509);
  return out;
}

// Output is thrown away; only a zero exit status counts as success.
bool Shell(const std::string& command) { return test::RunCommand(command + " >/dev/null 2>&1").exit_code == 0; }

// The files of `ls --json`, by path.
std::map<std::string, nlohmann::json> ListFiles(const std::string& image) {
  // TZ=UTC fixes the times the listing prints. A parse failure gives an empty map instead of
  // throwing, and a path seen in two volumes keeps the later one.
  const test::CommandResult r = test::RunCli("ls --json '" + image + "' 2>/dev/null", "TZ=UTC");
  EXPECT_EQ(r.exit_code, 0);
  const nlohmann::json got = nlohmann::json::parse(r.out, nullptr, false);
  std::map<std::string, nlohmann::json> files;
  if (got.is_discarded()) return files;
  for (const auto& volume : got["volumes"])
    for (const auto& f : volume["files"]) files[f["path"].get<std::string>()] = f;
  return files;
}

// Writes the named contents into a folder, each with the given time.
void WriteSources(const std::string& folder, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                  const std::string& when) {
  fs::create_directories(folder);
  for (const auto& [name, bytes] : files) ASSERT_TRUE(test::WriteFile(folder + "/" + name, bytes));
  // touch -d gives every file the same time, which mcopy -m then carries into the image.
  ASSERT_TRUE(Shell("touch -d '" + when + "' '" + folder + "'/*"));
}

std::string Quoted(const std::string& folder, const std::vector<std::string>& names) {
  std::string out;
  // Each path is single-quoted with a space before it, ready for the shell command line.
  for (const std::string& n : names) out += " '" + folder + "/" + n + "'";
  return out;
}

// The recovered file of that name anywhere below root.
std::vector<uint8_t> Recovered(const std::string& root, const std::string& name) {
  // Returns the first match found while walking, or an empty vector if the name was not recovered,
  // which then fails the comparison.
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().filename() == name) return test::ReadFile(e.path().string());
  return {};
}

TEST(CliDeletedFat, ADeletedFolderOf500EntriesIsListedWhole) {
  for (const char* tool : {"mkfs.fat", "mmd", "mcopy", "mdeltree"}) ASSERT_TRUE(test::RequireTool(tool));
  test::TempDir dir;
  const std::string img = dir.File("v.img");
  // FAT32 of 512-byte clusters: each file's cluster follows the directory
  // cluster that names it, so the folder's clusters lie apart.
  ASSERT_TRUE(Shell("mkfs.fat -F 32 -S 512 -s 1 -n DELDIR -C " + img + " 40960"));
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files, inner;
  std::vector<std::string> names;
  std::set<std::string> expected;
  // Each 23-character name needs two long-name entries and a short one, 96 bytes, so 500 names
  // fill about 94 clusters of 512 bytes. Files run from 100 to 599 bytes, each with its own seed.
  for (unsigned i = 0; i < 500; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "document number %03u.txt", i);
    files.push_back({name, Pattern(i, 100 + i)});
    names.push_back(name);
    expected.insert(std::string("Big folder/") + name);
  }
  // A file in a nested folder checks that the deletion is followed below the first level.
  inner.push_back({"inner note.txt", Pattern(900, 700)});
  WriteSources(dir.File("src"), files, "2021-03-04 05:06:08");
  WriteSources(dir.File("sub"), inner, "2021-03-04 05:06:08");
  ASSERT_TRUE(Shell(kMtools + "mmd -i " + img + " '::/Big folder' '::/Big folder/Inner folder'"));
  ASSERT_TRUE(Shell(kMtools + "mcopy -m -i " + img + Quoted(dir.File("src"), names) + " '::/Big folder/'"));
  ASSERT_TRUE(Shell(kMtools + "mcopy -m -i " + img + " '" + dir.File("sub/inner note.txt") +
                    "' '::/Big folder/Inner folder/'"));
  // mdeltree deletes the folder with everything under it.
  ASSERT_TRUE(Shell(kMtools + "mdeltree -i " + img + " '::/Big folder'"));

  const auto listed = ListFiles(img);
  std::set<std::string> deleted;
  for (const auto& [path, f] : listed)
    if (path.rfind("Big folder/document", 0) == 0 && f["deleted"] == true && f["dir"] == false) deleted.insert(path);
  EXPECT_EQ(deleted, expected);
  ASSERT_TRUE(listed.count("Big folder/Inner folder/inner note.txt"));
  EXPECT_EQ(listed.at("Big folder/Inner folder/inner note.txt")["deleted"], true);
  EXPECT_EQ(listed.at("Big folder/Inner folder")["deleted"], true);

  // `ls --deleted` lists them all as well.
  const test::CommandResult text = test::RunCli("ls --deleted '" + img + "' 2>/dev/null");
  size_t rows = 0;
  // Counts each occurrence of the prefix, one per listed row.
  for (size_t at = text.out.find("document number "); at != std::string::npos; at = text.out.find("document number ", at + 1))
    ++rows;
  EXPECT_EQ(rows, 500u);

  // Their bytes come back: each file is one cluster right after the entries.
  test::TempDir out;
  const test::CommandResult r =
      test::RunCli("recover '" + img + "' --out '" + out.path() + "' --deleted --json 2>/dev/null");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  // Samples the first, the last and two between. Files of 513 bytes or more, such as number 499 at
  // 599 bytes, take two clusters.
  for (unsigned i : {0u, 17u, 250u, 499u}) EXPECT_EQ(Recovered(out.path(), names[i]), files[i].second) << names[i];
}

TEST(CliDeletedFat, FragmentedDeletedFilesComeBackAroundLiveData) {
  for (const char* tool : {"mkfs.fat", "mcopy", "mdel"}) ASSERT_TRUE(test::RequireTool(tool));
  test::TempDir dir;
  const std::string img = dir.File("v.img");
  // FAT16 of 16 MiB with one 512-byte sector per cluster.
  ASSERT_TRUE(Shell("mkfs.fat -F 16 -S 512 -s 1 -n FRAGS -C " + img + " 16384"));
  const auto copy = [&](const std::string& folder, const std::vector<std::string>& names) {
    ASSERT_TRUE(Shell(kMtools + "mcopy -m -i " + img + Quoted(folder, names) + " ::/"));
  };
  const auto del = [&](const std::vector<std::string>& names) {
    std::string args;
    for (const std::string& n : names) args += " '::/" + n + "'";
    ASSERT_TRUE(Shell(kMtools + "mdel -i " + img + args));
  };
  // Holes between live files, then a newer file written into them and past them.
  WriteSources(dir.File("a"),
               {{"hole one.bin", Pattern(11, 1500)}, {"live one.bin", Pattern(12, 1000)},
                {"hole two.bin", Pattern(13, 1500)}, {"live two.bin", Pattern(14, 1000)},
                {"hole three.bin", Pattern(15, 1500)}, {"live three.bin", Pattern(16, 1000)}},
               "2020-01-02 03:04:06");
  // The 1500-byte files take 3 clusters each and the 1000-byte ones take 2. Deleting the three
  // holes frees 9 clusters in three runs between live files.
  copy(dir.File("a"), {"hole one.bin", "live one.bin", "hole two.bin", "live two.bin", "hole three.bin", "live three.bin"});
  del({"hole one.bin", "hole two.bin", "hole three.bin"});
  // 7000 bytes need 14 clusters, more than the holes hold, and 2500 bytes need 5.
  const std::vector<uint8_t> fragmented = Pattern(21, 7000), contiguous = Pattern(22, 2500);
  WriteSources(dir.File("b"),
               {{"fragmented file.bin", fragmented}, {"contiguous file.bin", contiguous}, {"live five.bin", Pattern(23, 600)}},
               "2021-06-01 10:00:00");
  copy(dir.File("b"), {"fragmented file.bin", "contiguous file.bin", "live five.bin"});
  // A file written over older data: its last cluster's tail is not zero.
  WriteSources(dir.File("c"), {{"old data.bin", Pattern(31, 3000)}, {"live four.bin", Pattern(32, 1000)}},
               "2021-01-01 10:00:00");
  copy(dir.File("c"), {"old data.bin", "live four.bin"});
  // Freeing old data's 6 clusters leaves its bytes behind for the next file written there.
  del({"old data.bin"});
  WriteSources(dir.File("d"), {{"short tail.bin", Pattern(41, 1200)}}, "2021-07-01 10:00:00");
  // 1200 bytes fill two clusters and 176 bytes of a third, leaving 336 bytes of that cluster from
  // what it held before.
  copy(dir.File("d"), {"short tail.bin"});
  // Deleting them frees their cluster chains, so where their data lay has to be worked out again.
  del({"fragmented file.bin", "contiguous file.bin", "short tail.bin"});

  const auto listed = ListFiles(img);
  for (const char* name : {"fragmented file.bin", "contiguous file.bin", "short tail.bin"}) {
    ASSERT_TRUE(listed.count(name)) << name;
    EXPECT_EQ(listed.at(name)["deleted"], true) << name;
  }
  // Inferred placements carry guessed: true. The contiguous file and a live one have no such field
  // at all.
  EXPECT_EQ(listed.at("fragmented file.bin").value("guessed", false), true);
  EXPECT_EQ(listed.at("short tail.bin").value("guessed", false), true);
  EXPECT_FALSE(listed.at("contiguous file.bin").contains("guessed"));
  EXPECT_FALSE(listed.at("live one.bin").contains("guessed"));

  test::TempDir out;
  const test::CommandResult r =
      test::RunCli("recover '" + img + "' --out '" + out.path() + "' --deleted --json 2>/dev/null");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(Recovered(out.path(), "fragmented file.bin"), fragmented);
  EXPECT_EQ(Recovered(out.path(), "contiguous file.bin"), contiguous);
  const nlohmann::json summary = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_FALSE(summary.is_discarded()) << r.out;
  std::set<std::string> guessed;
  // Every entry of guessed_files must say guessed itself, and the summary's count must equal the
  // names gathered.
  for (const auto& f : summary["guessed_files"]) {
    EXPECT_EQ(f["guessed"], true);
    guessed.insert(fs::path(f["path"].get<std::string>()).filename().string());
  }
  EXPECT_TRUE(guessed.count("fragmented file.bin"));
  EXPECT_TRUE(guessed.count("short tail.bin"));
  EXPECT_FALSE(guessed.count("contiguous file.bin"));
  EXPECT_EQ(summary["guessed"].get<size_t>(), guessed.size());

  // The text summary says how many came from guessed clusters.
  test::TempDir again;
  // A fresh output folder, so this run writes its files anew and prints its own summary.
  const test::CommandResult text =
      test::RunCli("recover '" + img + "' --out '" + again.path() + "' --deleted 2>/dev/null");
  EXPECT_NE(text.out.find(std::to_string(guessed.size()) + " of them from guessed clusters: check them"),
            std::string::npos)
      << text.out;
}

TEST(CliDeletedFat, AFragmentedDeletedExfatFileIsPlacedOverTheBitmap) {
  // A prepared exFAT image whose deleted frag.bin is placed over the allocation bitmap; its
  // recovered bytes must match Pattern(1, 7000) whole.
  const std::string img = test::TestDataPath("exfat-fragmented.img");
  const auto listed = ListFiles(img);
  ASSERT_TRUE(listed.count("frag.bin"));
  ASSERT_TRUE(listed.count("whole.bin"));
  EXPECT_EQ(listed.at("frag.bin")["deleted"], true);
  EXPECT_EQ(listed.at("frag.bin").value("guessed", false), true);
  EXPECT_FALSE(listed.at("whole.bin").contains("guessed"));
  test::TempDir out;
  const test::CommandResult r =
      test::RunCli("recover '" + img + "' --out '" + out.path() + "' --deleted --json 2>/dev/null");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(Recovered(out.path(), "frag.bin"), Pattern(1, 7000));
  EXPECT_EQ(Recovered(out.path(), "whole.bin"), Pattern(4, 2600));
}

}  // namespace
}  // namespace trovium
