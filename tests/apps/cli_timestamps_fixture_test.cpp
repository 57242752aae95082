// trovium-cli recover keeps the times of the source: every recovered file and
// folder of the fixtures has the access and modification times The Sleuth Kit
// reads from the same volume (`fls -m`), to the second.
//
// Both tools run with the same explicit time zone, since FAT and exFAT keep
// local times that each tool turns into seconds since 1970 by that zone.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/test_support.h"
#include "common/tsk_truth.h"

namespace trovium {
namespace {

namespace fs = std::filesystem;

constexpr char kZone[] = "TZ=CST-8";
constexpr char kLostFilesFolder[] = "丢失的文件";

std::string Normalised(const std::string& path) { return test::NormalisedDeletedPath(path); }

struct Times {
  int64_t atime = 0, mtime = 0;
  bool operator==(const Times&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Times& t) { return os << "atime " << t.atime << " mtime " << t.mtime; }

// Path -> the times of every entry fls gives that path (a deleted entry may
// share it with a live one), from the body format
// MD5|name|inode|mode|UID|GID|size|atime|mtime|ctime|crtime.
std::map<std::string, std::vector<Times>> FlsTimes(const std::string& image, uint64_t offset) {
  const test::CommandResult r = test::RunCommand(std::string(kZone) + " fls -r -m / -p -o " + std::to_string(offset) +
                                                 " '" + image + "' 2>/dev/null");
  EXPECT_EQ(r.exit_code, 0) << image << " at " << offset;
  std::map<std::string, std::vector<Times>> out;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '|')) f.push_back(field);
    if (f.size() != 11 || f[1].size() < 2) continue;
    std::string name = f[1].substr(1);  // without the leading "/"
    for (const char* mark : {" (deleted-realloc)", " (deleted)"}) {
      const size_t at = name.rfind(mark);
      if (at != std::string::npos && at + std::string(mark).size() == name.size()) name.resize(at);
    }
    out[Normalised(name)].push_back({std::stoll(f[7]), std::stoll(f[8])});
  }
  return out;
}

struct Volume {
  uint64_t offset;  // sectors into the image
  // exFAT folders whose entry keeps a 10 ms part of exactly 100 (1.00 s) on
  // top of the 2-second modification time (byte 21 of the file entry). We
  // add that second; The Sleuth Kit 4.11 adds it only for values above 100,
  // so its time for these is one less. Taken with the odd second, which is
  // right whichever way fls reads them.
  std::set<std::string> full_second_part = {};
};

struct Image {
  const char* name;
  std::vector<Volume> volumes;  // in the order trovium-cli numbers them
};

const Image kImages[] = {
    {"ntfs.img", {{0}}},
    {"ntfs-wingeom.img", {{0}}},
    {"fat16.img", {{0}}},
    {"fat32.img", {{0}}},
    {"fat32-wingeom.img", {{0}}},
    {"exfat.img", {{0, {"My Files", "资料"}}}},
    {"disk-mbr.img", {{2048}, {83968}, {151552}, {202752}}},  // FAT32, NTFS, exFAT, FAT16
    {"disk-gpt.img", {{2048}, {83968, {"Work", "Work/2024", "Work/2024/final"}}}},  // NTFS, exFAT
};

// The volume folders of an export into out, in their numbered order.
std::vector<fs::path> VolumeFolders(const std::string& out) {
  std::vector<fs::path> volumes;
  for (const auto& root : fs::directory_iterator(out))
    if (root.is_directory())
      for (const auto& v : fs::directory_iterator(root.path()))
        if (v.is_directory()) volumes.push_back(v.path());
  std::sort(volumes.begin(), volumes.end());
  return volumes;
}

TEST(CliTimestamps, RecoveredFilesAndFoldersHaveTheTimesFlsReads) {
  ASSERT_TRUE(test::RequireTool("fls"));
  for (const Image& image : kImages) {
    SCOPED_TRACE(image.name);
    const std::string source = test::TestDataPath(std::string("fixtures/") + image.name);
    test::TempDir out;
    const test::CommandResult r = test::RunCli("recover '" + source + "' --out '" + out.path() + "' --no 2>&1", kZone);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::vector<fs::path> volumes = VolumeFolders(out.path());
    ASSERT_EQ(volumes.size(), image.volumes.size());
    for (size_t v = 0; v < volumes.size(); ++v) {
      SCOPED_TRACE(volumes[v].filename().string());
      const auto truth = FlsTimes(source, image.volumes[v].offset);
      size_t compared = 0, folders = 0, full_second = 0;
      for (auto it = fs::recursive_directory_iterator(volumes[v]); it != fs::recursive_directory_iterator(); ++it) {
        // Taken before the walk opens a folder: reading a folder moves its
        // access time on (relatime, when it is older than the modification).
        struct stat st {};
        ASSERT_EQ(::lstat(it->path().c_str(), &st), 0) << it->path();
        const std::string rel = fs::relative(it->path(), volumes[v]).string();
        if (rel.rfind(kLostFilesFolder, 0) == 0) {  // orphans: fls has no path for them
          it.disable_recursion_pending();
          continue;
        }
        const auto found = truth.find(Normalised(rel));
        if (found == truth.end()) {
          ADD_FAILURE() << rel << " is not in fls";
          continue;
        }
        std::vector<Times> expected = found->second;
        if (image.volumes[v].full_second_part.count(rel)) {
          ++full_second;
          for (Times& t : expected) t.mtime |= 1;
        }
        const Times got{static_cast<int64_t>(st.st_atime), static_cast<int64_t>(st.st_mtime)};
        EXPECT_NE(std::find(expected.begin(), expected.end(), got), expected.end())
            << rel << ": " << got << ", fls " << ::testing::PrintToString(expected);
        ++compared;
        if (S_ISDIR(st.st_mode)) ++folders;
      }
      // Every volume has files in folders three deep: both were compared.
      EXPECT_GE(compared, 12u);
      EXPECT_GE(folders, 3u);
      EXPECT_EQ(full_second, image.volumes[v].full_second_part.size());
    }
  }
}

}  // namespace
}  // namespace trovium
