// Every allocated and intact deleted file of the fixture images comes out
// byte-identical: its MD5 equals the image's ground truth, and for a sample
// also Sleuth Kit's icat of the same file.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "core/md5.h"
#include "export/export_test_support.h"
#include "common/ground_truth.h"
#include "common/test_support.h"

namespace trovium {
namespace {

namespace fs = std::filesystem;

// tolower gets an unsigned char value because a negative char argument is undefined.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string FileMd5(const std::string& path) {
  const std::vector<uint8_t> bytes = test::ReadFile(path);
  // Lowercase hex makes the digest comparable with the ground truth's md5 strings whatever case
  // Md5Hex uses.
  return Lower(Md5Hex(bytes.data(), bytes.size()));
}

// Output of a program run with fork/exec (no shell).
std::vector<uint8_t> RunTool(const std::vector<std::string>& argv) {
  // The child points its stdout at the pipe, closes both pipe ends and runs argv[0] from PATH; if
  // exec fails it exits with 127.
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent closes the write end so that read sees end of file once the child exits.
  close(fds[1]);
  std::vector<uint8_t> out;
  uint8_t buf[65536];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Output is returned only for a normal exit with status 0; anything else yields an empty vector,
  // which callers treat as failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::vector<uint8_t>{};
}

// by_path matches files by name; by_md5 finds content that was renamed, and is a multimap because
// identical contents can occur in several files.
struct Exported {
  std::map<std::string, std::string> by_path;  // path inside the volume folder -> md5
  std::multimap<std::string, std::string> by_md5;
};

class ExportFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(ExportFixture, EveryIntactFileMatchesGroundTruth) {
  const std::string image = test::TestDataPath(std::string("fixtures/") + GetParam());
  const nlohmann::json truth = test::GroundTruth(GetParam());
  ASSERT_TRUE(truth.is_object()) << image;

  FoundFileStore store;
  ASSERT_TRUE(test::ListImage(image, store));
  // Selects every listed file so the whole image is exported.
  test::CheckAllFiles(store);
  test::TempDir out;
  auto job = test::MakeJob(store, image, out.path());
  ASSERT_TRUE(test::RunExport(job));
  EXPECT_EQ(job->totals.files_failed, 0u);
  EXPECT_EQ(job->totals.files_recovered, job->totals.files_attempted);

  // One folder per volume, in the order of the partitions.
  std::vector<fs::path> volume_dirs;
  for (const auto& e : fs::directory_iterator(job->export_root)) volume_dirs.push_back(e.path());
  // Sorting orders the folders by name, and index p is then matched against the truth's partition
  // numbers.
  std::sort(volume_dirs.begin(), volume_dirs.end());
  std::vector<Exported> exported(volume_dirs.size());
  for (size_t p = 0; p < volume_dirs.size(); ++p) {
    for (const auto& e : fs::recursive_directory_iterator(volume_dirs[p])) {
      if (!e.is_regular_file()) continue;
      const std::string md5 = FileMd5(e.path());
      // Keys are relative to the volume folder, the same form as the truth's paths.
      exported[p].by_path[fs::relative(e.path(), volume_dirs[p]).string()] = md5;
      exported[p].by_md5.emplace(md5, e.path().string());
    }
  }

  size_t checked = 0;
  for (const auto& f : truth["files"]) {
    // Directories and entries without a digest are skipped; deleted files count only when their
    // note says the content is intact.
    if (f["dir"].get<bool>() || f["md5"].is_null()) continue;
    const std::string note = f.value("note", "");
    if (f["deleted"].get<bool>() && note.find("content intact") == std::string::npos) continue;
    const auto part = f["partition"].get<size_t>();
    ASSERT_LT(part, exported.size());
    const std::string path = f["path"].get<std::string>();
    const std::string md5 = f["md5"].get<std::string>();
    SCOPED_TRACE(path);
    auto it = exported[part].by_path.find(path);
    if (it != exported[part].by_path.end()) {
      EXPECT_EQ(it->second, md5);
    } else {
      // Renamed on the way (recycle-bin names restored, a deleted 8.3 name's
      // lost first character): the same bytes must still be there.
      const bool recycle_info = path.find("$RECYCLE.BIN") != std::string::npos &&
                                path.substr(path.rfind('/') + 1).rfind("$I", 0) == 0;
      if (!recycle_info) {
        EXPECT_TRUE(exported[part].by_md5.count(md5)) << "missing";
      }
    }
    ++checked;
  }
  // More than five checked files guards against a truth that matched almost nothing.
  EXPECT_GT(checked, 5u);

  // A sample against Sleuth Kit: per volume a fragmented file when there is
  // one, else the first larger file.
  ASSERT_TRUE(test::RequireTool("icat"));
  std::vector<bool> sampled(volume_dirs.size(), false);
  std::vector<nlohmann::json> order;
  for (const auto& f : truth["files"]) {
    // Fragmented files are inserted at the front, so they are tried first; the others keep the
    // truth's order.
    if (f["fragmented"] == true) order.insert(order.begin(), f);
    else order.push_back(f);
  }
  for (const auto& f : order) {
    // Only allocated files of at least 4096 bytes with a known digest are sampled.
    if (f["dir"].get<bool>() || f["deleted"].get<bool>() || f["md5"].is_null() || f["size"].get<uint64_t>() < 4096) continue;
    const auto part = f["partition"].get<size_t>();
    if (sampled[part] || f["tsk_inode"].is_null()) continue;
    const auto it = exported[part].by_path.find(f["path"].get<std::string>());
    if (it == exported[part].by_path.end()) continue;
    // icat's -o takes the partition start in sectors, read from the truth's start_lba.
    const uint64_t offset = truth["partitions"][part]["start_lba"].get<uint64_t>();
    const std::vector<uint8_t> icat =
        RunTool({"icat", "-o", std::to_string(offset), image, f["tsk_inode"].get<std::string>()});
    // Sampled files are at least 4096 bytes, so empty output means icat failed.
    ASSERT_FALSE(icat.empty()) << f["path"];
    EXPECT_EQ(Lower(Md5Hex(icat.data(), icat.size())), it->second) << f["path"];
    sampled[part] = true;
  }
  EXPECT_TRUE(std::find(sampled.begin(), sampled.end(), true) != sampled.end());
}

INSTANTIATE_TEST_SUITE_P(Images, ExportFixture,
                         ::testing::Values("ntfs.img", "fat16.img", "fat32.img", "exfat.img", "disk-mbr.img",
                                           "disk-gpt.img"),
                         [](const auto& param_info) {
                           // gtest test names allow only letters, digits and underscores, so
                           // "disk-mbr.img" becomes "disk_mbr_img".
                           std::string n = param_info.param;
                           for (char& c : n) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
}  // namespace trovium
