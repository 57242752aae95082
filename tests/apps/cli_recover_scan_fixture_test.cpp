// trovium-cli recover --scan: one deep scan of a raw image laid out from the
// carving corpus (files at sector boundaries, random gaps and filler, a JPEG
// longer than a chunk, files crossing chunk boundaries), then every file whose
// size rule names its exact size comes back byte-identical (MD5 of the
// original), under the folder of its type in "找到的文件".

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "common/noise_jpeg.h"
#include "common/test_support.h"
#include "core/md5.h"

namespace trovium {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kChunk = 16384;

struct Placed {
  std::string name;
  bool exact = false;  // the size rule names the file's own size
  uint64_t first_lba = 0;
  std::vector<uint8_t> bytes;
};

std::string LowerMd5(const std::vector<uint8_t>& b) {
  std::string md5 = Md5Hex(b.data(), b.size());
  for (char& c : md5) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return md5;
}

std::vector<Placed> CorpusFiles() {
  std::ifstream f(test::TestDataPath("corpus/MANIFEST.json"));
  const nlohmann::json manifest = nlohmann::json::parse(f, nullptr, false);
  std::map<std::string, nlohmann::json> by_name;
  if (manifest.is_object())
    for (const auto& e : manifest["files"]) by_name[e["name"].get<std::string>()] = e;
  std::vector<Placed> files;
  for (const char* folder : {"corpus/size", "corpus/scan"}) {
    const std::string dir = test::TestDataPath(folder);
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) continue;
    while (dirent* e = ::readdir(d)) {
      auto it = by_name.find(e->d_name);
      if (it == by_name.end()) continue;
      Placed p;
      p.name = e->d_name;
      p.bytes = test::ReadFile(dir + "/" + p.name);
      p.exact = it->second.value("exact_size_expected", false);
      files.push_back(std::move(p));
    }
    ::closedir(d);
  }
  std::sort(files.begin(), files.end(), [](const Placed& a, const Placed& b) { return a.name < b.name; });
  return files;
}

// The files laid out on an image of random filler, each followed by the
// corpus' tail guard; every fifth one put to cross a chunk boundary (OLE2
// files never: their directory must lie in the chunk of their first sector).
std::vector<uint8_t> LayOut(std::vector<Placed>& files, std::mt19937& rng) {
  uint64_t lba = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    Placed& p = files[i];
    lba += 1 + rng() % 64;
    const uint64_t sectors = (p.bytes.size() + 8 + 511) / 512;
    const uint64_t boundary = (lba / kChunk + 1) * kChunk;
    const bool ole2 = p.bytes.size() >= 8 && std::memcmp(p.bytes.data(), "\xD0\xCF\x11\xE0", 4) == 0;
    if (ole2 && lba + sectors > boundary) lba = boundary;
    if (!ole2 && i % 5 == 2 && sectors > 4 && boundary - 2 >= lba) lba = boundary - 2;
    p.first_lba = lba;
    lba += sectors;
  }
  const uint64_t total = (lba / kChunk + 9) * kChunk;  // room for every carve to finish
  std::vector<uint8_t> image(total * 512);
  for (size_t i = 0; i + 4 <= image.size(); i += 4) {
    const uint32_t v = static_cast<uint32_t>(rng());
    std::memcpy(image.data() + i, &v, 4);
  }
  for (const Placed& p : files) {
    std::memcpy(image.data() + p.first_lba * 512, p.bytes.data(), p.bytes.size());
    std::memcpy(image.data() + p.first_lba * 512 + p.bytes.size(), "~~~~~~~~", 8);
  }
  return image;
}

TEST(CliRecoverScan, EveryFileOfKnownSizeComesBackByteIdentical) {
  std::mt19937 rng(7);
  std::vector<Placed> files = CorpusFiles();
  ASSERT_GE(files.size(), 40u) << "corpus files missing from the test data";
  files.push_back(Placed{"large-noise.jpg", true, 0, test::NoiseJpeg(rng, 9u << 20)});
  std::shuffle(files.begin(), files.end(), rng);
  test::TempDir dir;
  const std::string image = dir.File("carving.img");
  ASSERT_TRUE(test::WriteFile(image, LayOut(files, rng)));

  const std::string out = dir.File("out");
  const test::CommandResult r = test::RunCli("recover '" + image + "' --scan --out '" + out + "' --json --report '" +
                                             dir.File("report.json") + "' 2>/dev/null");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const std::vector<uint8_t> text = test::ReadFile(dir.File("report.json"));
  const nlohmann::json report = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  ASSERT_TRUE(report.is_object());
  // Each written file by the MD5 of its bytes on disk, with its path on the source.
  std::map<std::string, std::string> source_path_of;
  for (const nlohmann::json& f : report["files"]) {
    const std::string path = f["output_path"].get<std::string>();
    if (!fs::is_regular_file(path)) continue;
    source_path_of[LowerMd5(test::ReadFile(path))] = f["source_path"].get<std::string>();
  }
  int exact = 0;
  for (const Placed& p : files) {
    if (!p.exact) continue;
    ++exact;
    SCOPED_TRACE(p.name + " at LBA " + std::to_string(p.first_lba));
    auto it = source_path_of.find(LowerMd5(p.bytes));
    ASSERT_NE(it, source_path_of.end());
    // Named after its first sector, in "找到的文件" under a category and a type folder.
    char name[32];
    std::snprintf(name, sizeof name, "/%llx.", static_cast<unsigned long long>(p.first_lba));
    EXPECT_NE(it->second.find(name), std::string::npos) << it->second;
    EXPECT_EQ(std::count(it->second.begin(), it->second.end(), '/'), 2) << it->second;
  }
  EXPECT_GE(exact, 25);
}

// Exit codes of --scan: the scan's options without it are refused; a scan
// that finds nothing ends as a listing that recognises nothing.
TEST(CliRecoverScan, ExitCodes) {
  test::TempDir dir;
  const std::string zeros = dir.File("zeros.img");
  ASSERT_TRUE(test::WriteFile(zeros, std::vector<uint8_t>(4 << 20, 0)));
  const struct {
    std::string args;
    int code;
  } cases[] = {
      {"--mode deleted", 1},
      {"--start 0 --count 8", 1},
      {"--scan", 2},
      {"--scan --start 8192 --count 8", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const test::CommandResult r =
        test::RunCli("recover '" + zeros + "' --out '" + dir.File("out") + "' " + c.args + " 2>&1");
    EXPECT_EQ(r.exit_code, c.code) << r.out;
  }
}

}  // namespace
}  // namespace trovium
