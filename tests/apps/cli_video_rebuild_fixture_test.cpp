// trovium-cli recover --scan --video mov|mts as a user runs it on a card
// where camera clips were written into scattered free space and deleted: the
// volumes and clips that tests/data/video/make-video-images.sh makes (once,
// into the build folder; again when the script changes). Every clip comes
// back as a file that decodes without a single error, with the clip's frame
// count and, decoded, the clip's very pictures. A stream of 188-byte packets
// is no MTS and is not rebuilt.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "core/md5.h"

namespace trovium {
namespace {

namespace fs = std::filesystem;

const std::string kScript = std::string(TROVIUM_SOURCE_TESTDATA_DIR) + "/video/make-video-images.sh";
const std::string kImages = std::string(TROVIUM_TESTDATA_DIR) + "/video-images";

struct Clip {
  std::string image, name, kind;  // kind: mov, mts (192-byte packets) or ts (188-byte packets)
  int fragments = 0;
  int frames = 0;
  std::string md5;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

// What ffmpeg makes of a video file: the errors decoding it whole prints, its
// video frames as ffprobe counts them, and the MD5 of its decoded pictures.
struct Decoded {
  std::string errors;
  int frames = -1;
  std::string picture_md5;
};

Decoded Decode(const std::string& path) {
  Decoded d;
  d.errors = Trim(test::RunCommand("ffmpeg -nostdin -v error -i " + Quote(path) + " -f null - 2>&1").out);
  const std::string frames = test::RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                              "stream=nb_read_frames -of csv=p=0 " + Quote(path) + " 2>/dev/null").out;
  std::istringstream lines(frames);  // a transport stream lists its stream once more per program
  for (std::string line; std::getline(lines, line);)
    if (!Trim(line).empty()) {
      d.frames = std::atoi(line.c_str());
      break;
    }
  d.picture_md5 =
      Trim(test::RunCommand("ffmpeg -nostdin -v error -i " + Quote(path) + " -map 0:v:0 -f md5 - 2>/dev/null").out);
  return d;
}

// The images, made under a lock (the tests of this file may run at once) when
// missing or made by another version of the script. Empty with a failure
// when they cannot be made.
::testing::AssertionResult PrepareImages() {
  for (const char* tool : {"bash", "ffmpeg", "ffprobe", "python3", "mkfs.fat", "mcopy", "mdel", "mmd", "mdir",
                           "mshowfat", "mkfs.exfat", "mount.exfat-fuse", "losetup", "fls", "istat"}) {
    ::testing::AssertionResult have = test::RequireTool(tool);
    if (!have) return have;
  }
  const std::vector<uint8_t> script = test::ReadFile(kScript);
  if (script.empty()) return ::testing::AssertionFailure() << kScript << " is missing";
  const std::string version = Md5Hex(script.data(), script.size());
  std::error_code ec;
  fs::create_directories(fs::path(kImages).parent_path(), ec);
  const int lock = ::open((kImages + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) return ::testing::AssertionFailure() << "cannot lock " << kImages;
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  const std::vector<uint8_t> stamp = test::ReadFile(kImages + "/made-by.txt");
  if (std::string(stamp.begin(), stamp.end()) != version) {
    fs::remove_all(kImages, ec);
    const test::CommandResult made = test::RunCommand("bash " + Quote(kScript) + " " + Quote(kImages) + " 2>&1");
    if (made.exit_code != 0 ||
        !test::WriteFile(kImages + "/made-by.txt", std::vector<uint8_t>(version.begin(), version.end())))
      result = ::testing::AssertionFailure() << "make-video-images.sh failed (" << made.exit_code << "):\n" << made.out;
  }
  ::close(lock);
  return result;
}

std::vector<Clip> Manifest() {
  std::vector<Clip> clips;
  const std::vector<uint8_t> text = test::ReadFile(kImages + "/manifest.txt");
  std::istringstream lines(std::string(text.begin(), text.end()));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Clip c;
    uint64_t size = 0;
    if (fields >> c.image >> c.name >> c.kind >> c.fragments >> c.frames >> size >> c.md5) clips.push_back(c);
  }
  return clips;
}

// Every file under `root` whose name ends in .mov, .mp4 or .mts, any case.
std::vector<std::string> VideoFilesUnder(const std::string& root) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string ext = it->path().extension().string();
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ext == ".mov" || ext == ".mp4" || ext == ".mts") found.push_back(it->path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

struct Case {
  const char* image;
  const char* mode;  // --video
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.image << " --video " << c.mode; }

class CliVideoRebuild : public ::testing::TestWithParam<Case> {};

TEST_P(CliVideoRebuild, EveryClipComesBackWholeAndDecodesClean) {
  const Case& c = GetParam();
  ASSERT_TRUE(PrepareImages());
  const std::string image = kImages + "/" + c.image;
  if (!fs::exists(image)) {
    const std::vector<uint8_t> why = test::ReadFile(kImages + "/exfat-skipped.txt");
    ASSERT_FALSE(why.empty()) << image << " was not made";
    GTEST_SKIP() << c.image << ": " << Trim(std::string(why.begin(), why.end()));
  }
  std::vector<Clip> wanted, foreign;  // the mode's clips; 188-byte streams for the MTS mode
  for (const Clip& clip : Manifest()) {
    if (clip.image != c.image) continue;
    if (clip.kind == c.mode) wanted.push_back(clip);
    if (clip.kind == "ts" && std::string(c.mode) == "mts") foreign.push_back(clip);
  }
  ASSERT_FALSE(wanted.empty()) << "no " << c.mode << " clips in the manifest for " << c.image;

  test::TempDir dir;
  const std::string out = dir.File("out");
  const test::CommandResult run = test::RunCli("recover --scan --video " + std::string(c.mode) + " --out " + Quote(out) +
                                               " --yes " + Quote(image) + " 2>&1");
  ASSERT_EQ(run.exit_code, 0) << run.out;

  std::map<std::string, Decoded> rebuilt;
  for (const std::string& f : VideoFilesUnder(out)) rebuilt[f] = Decode(f);
  std::ostringstream files;
  for (const auto& [path, d] : rebuilt)
    files << "  " << fs::relative(path, out).string() << ": " << fs::file_size(path) << " bytes, " << d.frames
          << " frames, pictures " << d.picture_md5 << (d.errors.empty() ? "" : ", decode errors:\n    " + d.errors)
          << "\n";

  int whole = 0;
  std::ostringstream missing;
  for (const Clip& clip : wanted) {
    const Decoded original = Decode(kImages + "/originals/" + clip.name);
    ASSERT_TRUE(original.errors.empty() && original.frames == clip.frames && !original.picture_md5.empty())
        << clip.name << ": " << original.errors;
    const auto same = std::find_if(rebuilt.begin(), rebuilt.end(), [&](const auto& r) {
      return r.second.errors.empty() && r.second.frames == clip.frames && r.second.picture_md5 == original.picture_md5;
    });
    if (same != rebuilt.end()) {
      ++whole;
    } else {
      missing << "  " << clip.name << " (" << clip.fragments << " pieces, " << clip.frames << " frames, pictures "
              << original.picture_md5 << ")\n";
    }
  }
  std::cout << c.image << " --video " << c.mode << ": rebuilt " << whole << " of " << wanted.size() << "\n";
  EXPECT_EQ(whole, static_cast<int>(wanted.size())) << "not rebuilt:\n" << missing.str() << "files written:\n"
                                                    << files.str() << "trovium-cli said:\n" << run.out;
  for (const Clip& clip : foreign) {
    const Decoded original = Decode(kImages + "/originals/" + clip.name);
    for (const auto& [path, d] : rebuilt)
      EXPECT_NE(d.picture_md5, original.picture_md5) << clip.name << " (188-byte packets) came back as " << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Images, CliVideoRebuild,
                         ::testing::Values(Case{"fat32-video-c4k.img", "mov"}, Case{"fat32-video-c4k.img", "mts"},
                                           Case{"fat32-video-c512.img", "mov"}, Case{"fat32-video-c512.img", "mts"},
                                           Case{"exfat-video.img", "mov"}, Case{"exfat-video.img", "mts"}),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           std::string name = std::string(p.param.image) + "_" + p.param.mode;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
}  // namespace trovium
