// scan, ls and recover on failing sources, case by case: real NTFS (mkntfs,
// files written through ntfs-3g) and FAT32 (mkfs.fat, 512-byte clusters,
// files written with mtools) volumes served with chosen pages unreadable
// (tests/common/failing_image.h). The Sleuth Kit says where every file, MFT
// record and directory entry lies on the intact image; from that each case
// knows which files can still be read whole, and checks that
//  - scan finds every file whose data can be read, at its first sector, and
//    reports exactly the unreadable sectors;
//  - ls lists every file whose naming metadata can be read (on NTFS a file
//    whose own record reads but a folder's above it does not is listed as a
//    lost file), and counts exactly the unreadable sectors of what it reads,
//    the MFT records and the folders they cost;
//  - recover --on-read-error zeros writes every listed file as the intact
//    image holds it, with zeros in its unreadable sectors alone, counting
//    them per file, and exits with 3 when any file has some.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/noise_jpeg.h"
#include "common/failing_image.h"
#include "common/test_support.h"
#include "common/tsk_truth.h"
#include "store/volume_record.h"

namespace trovium {
namespace {

constexpr uint64_t kMiB = 1 << 20;
constexpr uint64_t kPageSectors = 8;  // FUSE reads whole 4 KiB pages

// Files of recognisable content from the corpus; each goes into every folder.
constexpr const char* kCorpus[] = {
    "corpus/size/jpeg-plain.jpg",  "corpus/size/jpeg-exif-thumb.jpg", "corpus/size/jpeg-progressive.jpg",
    "corpus/scan/pdf-doc.pdf",     "corpus/scan/gif-plain.gif",       "corpus/size/bmp-v3.bmp",
    "corpus/size/tiff-le-small.tif", "corpus/size/wav-canonical.wav", "corpus/size/mp3-id3v2.mp3",
    "corpus/size/avi-mpeg4.avi",   "corpus/size/mov-h264.mov",
};
constexpr const char* kFolders[] = {"", "photos", "docs", "photos/old"};
constexpr const char* kLargeFile = "photos/big.jpg";

std::string Base(const std::string& path) { return path.substr(path.rfind('/') + 1); }
std::string Parent(const std::string& path) {
  const size_t at = path.rfind('/');
  return at == std::string::npos ? "" : path.substr(0, at);
}

// A JPEG of about scan_bytes of random scan data.
std::vector<uint8_t> LargeJpeg(size_t scan_bytes) {
  std::mt19937 rng(5);
  return test::NoiseJpeg(rng, scan_bytes);
}

// The numbers of a block of istat lines, up to the first line that is not numbers.
std::vector<uint64_t> NumbersAfter(std::istringstream& in) {
  std::vector<uint64_t> out;
  std::string line;
  while (in.peek() != EOF && std::isdigit(in.peek())) {
    std::getline(in, line);
    std::istringstream words(line);
    for (uint64_t n; words >> n;) out.push_back(n);
  }
  return out;
}

// The first number after `label` in the Sleuth Kit's text, or 0.
uint64_t NumberAfter(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  return at == std::string::npos ? 0 : std::stoull(text.substr(at + label.size()));
}

// The sectors of a file's (or folder's) data in file order, from istat: FAT
// lists sectors; NTFS lists the clusters of the unnamed $DATA (none when it
// is resident) or, for a folder, of $INDEX_ALLOCATION.
std::vector<uint64_t> DataSectors(const std::string& image, const std::string& inode, bool ntfs,
                                  uint64_t cluster_sectors) {
  const std::string text = test::RunCommand("istat '" + image + "' " + inode).out;
  std::istringstream in(text);
  std::string line;
  std::vector<uint64_t> sectors;
  while (std::getline(in, line)) {
    if (!ntfs && line == "Sectors:") return NumbersAfter(in);
    const bool data = line.rfind("Type: $DATA (", 0) == 0 || line.rfind("Type: $INDEX_ALLOCATION (", 0) == 0;
    if (ntfs && data && line.find("Non-Resident") != std::string::npos &&
        (line.find("Name: N/A") != std::string::npos || line.find("Name: $I30") != std::string::npos)) {
      for (uint64_t c : NumbersAfter(in))
        for (uint64_t s = 0; s < cluster_sectors; ++s) sectors.push_back(c * cluster_sectors + s);
      return sectors;
    }
  }
  return sectors;
}

struct TruthFile {
  test::TskEntry entry;
  std::vector<uint64_t> data;  // its sectors in file order, as many as its size needs
  std::string bytes;           // icat of the intact image
};

// One file system image and what the Sleuth Kit says of it.
struct Fixture {
  bool ntfs = false;
  std::string image;
  uint64_t image_bytes = 0;
  uint64_t cluster_sectors = 0;
  std::map<std::string, TruthFile> files;             // existing regular files by path
  std::map<std::string, test::TskEntry> dirs;         // existing folders by path
  std::map<std::string, std::vector<uint64_t>> dir_sectors;  // each folder's clusters ("" the root)
  std::vector<uint64_t> mft, mirror;                  // NTFS: the sectors of $MFT and $MFTMirr
  uint64_t fat0 = 0, fat1 = 0, data_start = 0;        // FAT: first sectors of the copies and of cluster 2

  // Sectors of the record or directory entry that names `path` (without
  // those of the folders above it).
  std::vector<uint64_t> NameSectors(const std::string& path, const std::string& inode) const {
    const uint64_t n = std::stoull(inode);
    if (ntfs) return {mft.at(2 * n), mft.at(2 * n + 1)};
    // The Sleuth Kit numbers FAT entries by their place: 16 a sector from
    // the data area on, starting at 3. Long-name entries may lie in the
    // folder's sector before.
    const uint64_t sector = data_start + (n - 3) / 16;
    std::vector<uint64_t> out = {sector};
    const std::vector<uint64_t>& dir = dir_sectors.at(Parent(path));
    const auto it = std::find(dir.begin(), dir.end(), sector);
    EXPECT_NE(it, dir.end()) << path << " not in its folder";
    if ((n - 3) % 16 < 4 && it != dir.begin() && it != dir.end()) out.push_back(*(it - 1));
    return out;
  }

  // The FAT sectors holding the chain of these data sectors (first copy; the second is at fat1).
  std::vector<uint64_t> ChainSectors(const std::vector<uint64_t>& data) const {
    std::set<uint64_t> out;
    for (uint64_t s : data) out.insert(fat0 + ((s - data_start) / cluster_sectors + 2) * 4 / kSectorBytes);
    return {out.begin(), out.end()};
  }
};

// Builds the image in dir and reads its truth (failing the suite when it cannot).
void BuildFixture(bool ntfs, const test::TempDir& dir, Fixture& f) {
  f.ntfs = ntfs;
  const std::string files = dir.File(ntfs ? "ntfs-files" : "fat-files");
  ASSERT_EQ(mkdir(files.c_str(), 0700), 0);
  ASSERT_TRUE(test::WriteFile(files + "/big.jpg", LargeJpeg(3 * kMiB)));
  f.image = dir.File(ntfs ? "ntfs.img" : "fat32.img");
  auto sh = [](const std::string& command) {
    const test::CommandResult r = test::RunCommand(command + " 2>&1");
    EXPECT_EQ(r.exit_code, 0) << command << "\n" << r.out;
  };
  std::vector<std::pair<std::string, std::string>> copies;  // source, path in the volume
  for (const char* folder : kFolders)
    for (const char* c : kCorpus)
      copies.push_back({test::TestDataPath(c), (*folder ? std::string(folder) + "/" : "") + Base(c)});
  if (ntfs) {
    f.image_bytes = 32 * kMiB;
    sh("truncate -s " + std::to_string(f.image_bytes) + " '" + f.image + "' && mkntfs -F -Q -q -c 4096 -s 512 '" +
       f.image + "'");
    test::FuseMount mount;
    mount.point = dir.File("ntfs-mnt");
    ASSERT_EQ(mkdir(mount.point.c_str(), 0700), 0);
    ASSERT_TRUE(test::Run({"ntfs-3g", f.image, mount.point}));
    mount.mounted = true;
    const std::string m = "'" + mount.point + "/";
    sh("mkdir -p " + m + "photos/old' " + m + "docs'");
    for (const auto& [from, to] : copies) sh("cp '" + from + "' " + m + to + "'");
    // ntfs-3g keeps the large file in one piece, whatever is written around it.
    sh("cp '" + files + "/big.jpg' " + m + kLargeFile + "' && cp '" + test::TestDataPath(kCorpus[9]) + "' " + m +
       "between.avi'");
    ASSERT_TRUE(mount.Unmount());
  } else {
    f.image_bytes = 40 * kMiB;
    const std::string i = "MTOOLS_SKIP_CHECK=1 mcopy -i '" + f.image + "' ";
    sh("mkfs.fat -F 32 -s 1 -S 512 -C '" + f.image + "' " + std::to_string(f.image_bytes / 1024) + " >/dev/null");
    sh("MTOOLS_SKIP_CHECK=1 mmd -i '" + f.image + "' ::photos ::docs ::photos/old");
    sh(i + "'" + test::TestDataPath(kCorpus[4]) + "' ::gap.gif");
    for (const auto& [from, to] : copies) sh(i + "'" + from + "' '::" + to + "'");
    sh("MTOOLS_SKIP_CHECK=1 mdel -i '" + f.image + "' ::gap.gif");
    // With the FS info's next-free hint (sector 1, offset 492) unknown, 0xFFFFFFFF, mtools allocates
    // from the first free cluster on: the deleted file's room, then past the rest.
    sh("printf '\\377\\377\\377\\377' | dd of='" + f.image + "' bs=1 seek=1004 conv=notrunc status=none");
    sh(i + "'" + files + "/big.jpg' ::" + kLargeFile);
    sh(i + "'" + test::TestDataPath(kCorpus[3]) + "' ::between.pdf");
  }

  const std::string fsstat = test::RunCommand("fsstat '" + f.image + "'").out;
  f.cluster_sectors = NumberAfter(fsstat, "Cluster Size: ") / kSectorBytes;
  ASSERT_GT(f.cluster_sectors, 0u) << fsstat;
  if (ntfs) {
    // Records up to the $MFT's size are read; the first four have a copy in $MFTMirr.
    f.mft = DataSectors(f.image, "0", true, f.cluster_sectors);
    f.mirror = DataSectors(f.image, "1", true, f.cluster_sectors);
    const std::string mft = test::RunCommand("istat '" + f.image + "' 0").out;
    const uint64_t mft_bytes = NumberAfter(mft.substr(mft.find("Type: $DATA")), "size: ");
    ASSERT_GT(mft_bytes, 0u);
    ASSERT_GE(f.mirror.size(), 8u);
    f.mft.resize(std::min<uint64_t>(f.mft.size(), mft_bytes / kSectorBytes));
  } else {
    f.fat0 = NumberAfter(fsstat, "* FAT 0: ");
    f.fat1 = NumberAfter(fsstat, "* FAT 1: ");
    f.data_start = NumberAfter(fsstat, "* Data Area: ");
    ASSERT_GT(f.fat1, f.fat0);
    ASSERT_GT(f.data_start, f.fat1);
  }
  f.dir_sectors[""] = DataSectors(f.image, ntfs ? "5" : "2", ntfs, f.cluster_sectors);
  for (const test::TskEntry& e : test::TskListing(f.image)) {
    if (e.deleted) continue;
    if (e.dir) {
      f.dirs[e.path] = e;
      f.dir_sectors[e.path] = DataSectors(f.image, e.inode, ntfs, f.cluster_sectors);
      continue;
    }
    TruthFile t{e, DataSectors(f.image, e.inode, ntfs, f.cluster_sectors), test::TskFileBytes(f.image, e.inode)};
    ASSERT_EQ(t.bytes.size(), e.size) << e.path;
    t.data.resize(std::min<uint64_t>(t.data.size(), SectorsFor(e.size)));
    f.files[e.path] = std::move(t);
  }
  ASSERT_EQ(f.files.size(), copies.size() + 2);
  ASSERT_EQ(f.dirs.size(), 3u);
  const std::vector<uint64_t>& placed = f.files.at(kLargeFile).data;
  ASSERT_GT(placed.size(), 6000u);
  size_t pieces = 1;
  for (size_t i = 1; i < placed.size(); ++i) pieces += placed[i] != placed[i - 1] + 1;
  if (!ntfs) {
    EXPECT_GE(pieces, 2u);  // around the deleted file's room
  }
  std::cout << (ntfs ? "NTFS  " : "FAT32 ") << kLargeFile << ": " << placed.size() << " sectors in " << pieces
            << " pieces\n";
}

// The pages (first sectors) a case makes unreadable.
using PagePicker = std::function<std::vector<uint64_t>(const Fixture&)>;

uint64_t PageOf(uint64_t sector) { return sector / kPageSectors * kPageSectors; }

struct Case {
  const char* name;
  bool ntfs;
  PagePicker pages;
};

// The first sector of a file, of the middle of the large file, of the page
// of an MFT record, of a folder's second sector.
std::vector<uint64_t> OnePage(const Fixture& f) {
  return {PageOf(f.files.at("photos/jpeg-exif-thumb.jpg").data.front())};
}
std::vector<uint64_t> LargeFileMiddle(const Fixture& f) {
  const std::vector<uint64_t>& d = f.files.at(kLargeFile).data;
  return {PageOf(d[d.size() / 2])};
}
std::vector<uint64_t> MftPage(const Fixture& f) {
  return {PageOf(f.NameSectors("photos/jpeg-plain.jpg", f.files.at("photos/jpeg-plain.jpg").entry.inode)[0])};
}
// The page of the first FAT holding the chain of the large file's middle.
std::vector<uint64_t> FatPage(const Fixture& f) {
  const std::vector<uint64_t>& d = f.files.at(kLargeFile).data;
  return {PageOf(f.ChainSectors({d[d.size() / 2]}).front())};
}
// The same entries unreadable in both copies.
std::vector<uint64_t> FatPagesInBothCopies(const Fixture& f) {
  const uint64_t first = FatPage(f).front();
  return {first, PageOf(first - f.fat0 + f.fat1), PageOf(first + kPageSectors - 1 - f.fat0 + f.fat1)};
}
std::vector<uint64_t> FolderRecordPage(const Fixture& f) {
  return {PageOf(f.NameSectors("photos/old", f.dirs.at("photos/old").inode)[0])};
}
std::vector<uint64_t> FirstMftPage(const Fixture& f) { return {PageOf(f.mft.front())}; }
std::vector<uint64_t> DirectoryPage(const Fixture& f) { return {PageOf(f.dir_sectors.at("photos/old").at(1))}; }

// 100 pages, fixed seed: half among the files' data, half anywhere but the
// first and last page (the boot sector and NTFS's copy of it).
std::vector<uint64_t> Scattered(const Fixture& f) {
  std::mt19937 rng(7);
  std::vector<uint64_t> used;
  for (const auto& [path, t] : f.files)
    for (uint64_t s : t.data) used.push_back(s);
  std::set<uint64_t> pages;
  const uint64_t page_count = f.image_bytes / kSectorBytes / kPageSectors;
  while (pages.size() < 50) pages.insert(PageOf(used[rng() % used.size()]));
  while (pages.size() < 100) pages.insert((1 + rng() % (page_count - 2)) * kPageSectors);
  return {pages.begin(), pages.end()};
}

// 16 MiB from the middle of the files' data on (cut at the image's end).
std::vector<uint64_t> Hole(const Fixture& f) {
  std::vector<uint64_t> starts;
  for (const auto& [path, t] : f.files)
    if (!t.data.empty()) starts.push_back(t.data.front());
  std::sort(starts.begin(), starts.end());
  const uint64_t first = PageOf(starts[starts.size() / 2] + 1);
  const uint64_t end = std::min(first + 16 * kMiB / kSectorBytes, f.image_bytes / kSectorBytes);
  std::vector<uint64_t> pages;
  for (uint64_t p = first; p < end; p += kPageSectors) pages.push_back(p);
  return pages;
}

class CliFailingMatrix : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0) return;
    dir_ = new test::TempDir;
    for (bool ntfs : {true, false}) {
      fixtures_[ntfs] = new Fixture;
      BuildFixture(ntfs, *dir_, *fixtures_[ntfs]);
    }
  }
  static void TearDownTestSuite() {
    for (Fixture*& f : fixtures_) {
      delete f;
      f = nullptr;
    }
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount through FUSE";
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
    for (const char* tool : {"nbdkit", "nbdfuse", "fls", "istat", "icat", "fsstat", "mkntfs", "ntfs-3g", "mkfs.fat",
                             "mcopy"})
      ASSERT_TRUE(test::RequireTool(tool));
  }

  void RunCase(const Case& c);

  static test::TempDir* dir_;
  static Fixture* fixtures_[2];  // FAT32, NTFS
};

test::TempDir* CliFailingMatrix::dir_ = nullptr;
Fixture* CliFailingMatrix::fixtures_[2] = {nullptr, nullptr};

void CliFailingMatrix::RunCase(const Case& c) {
  SCOPED_TRACE(std::string(c.ntfs ? "NTFS: " : "FAT32: ") + c.name);
  ASSERT_NE(fixtures_[c.ntfs], nullptr);
  const Fixture& f = *fixtures_[c.ntfs];
  ASSERT_FALSE(f.files.empty()) << "the fixture was not built";

  std::set<uint64_t> bad;
  std::vector<SectorRange> ranges;
  for (uint64_t page : c.pages(f)) {
    for (uint64_t s = page; s < page + kPageSectors; ++s) bad.insert(s);
    AddMergedRange(ranges, page, kPageSectors);
  }
  auto readable = [&](const std::vector<uint64_t>& sectors) {
    return std::none_of(sectors.begin(), sectors.end(), [&](uint64_t s) { return bad.count(s) > 0; });
  };
  auto bad_in = [&](const std::vector<uint64_t>& sectors) {
    return static_cast<uint64_t>(std::count_if(sectors.begin(), sectors.end(), [&](uint64_t s) { return bad.count(s) > 0; }));
  };
  // What names a path: its own record or entry and those of every folder above it.
  std::function<bool(const std::string&)> named = [&](const std::string& path) -> bool {
    if (path.empty()) return c.ntfs ? readable({f.mft.at(10), f.mft.at(11)}) : true;
    const std::string inode = f.files.count(path) ? f.files.at(path).entry.inode : f.dirs.at(path).inode;
    if (!readable(f.NameSectors(path, inode))) return false;
    if (!c.ntfs) {
      // A chain is lost only where both copies of the FAT fail.
      const std::vector<uint64_t> chain = f.ChainSectors(f.dir_sectors.at(Parent(path)));
      for (uint64_t s : chain)
        if (bad.count(s) && bad.count(s - f.fat0 + f.fat1)) return false;
    }
    return named(Parent(path));
  };
  auto chain_ok = [&](const TruthFile& t) {
    if (c.ntfs) return true;
    for (uint64_t s : f.ChainSectors(t.data))
      if (bad.count(s) && bad.count(s - f.fat0 + f.fat1)) return false;
    return true;
  };

  // NTFS names a file in its own record: when a folder above it is lost, the
  // file is listed under the lost-files folder by its name.
  auto orphan = [&](const std::string& path) {
    return c.ntfs && !named(path) && readable(f.NameSectors(path, f.files.at(path).entry.inode));
  };
  const std::string lost_prefix = std::string(kLostFilesName) + "/";
  auto is_lost = [&](const std::string& path) { return path.rfind(lost_prefix, 0) == 0; };
  // The file as recover --on-read-error zeros should write it.
  auto zeroed = [&](const TruthFile& t) {
    std::string expected = t.bytes;
    for (size_t i = 0; i < t.data.size(); ++i) {
      if (!bad.count(t.data[i])) continue;
      const size_t from = i * kSectorBytes;
      std::fill(expected.begin() + from, expected.begin() + std::min(expected.size(), from + kSectorBytes), '\0');
    }
    return expected;
  };

  test::FailingImage failing;
  ASSERT_TRUE(failing.Serve(f.image, f.image_bytes, ranges));
  const std::string device = failing.device();
  test::TempDir work;
  std::ostringstream tally;  // the case's outcome, for the log

  // scan: the unreadable sectors exactly, and every file whose data reads found at its start.
  {
    const std::string json = work.File("scan.json");
    const test::CommandResult r = test::RunCli("scan '" + device + "' --json " + json);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::ifstream in(json);
    const auto got = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(got.is_object());
    std::vector<SectorRange> reported;
    for (const auto& range : got["read_errors"]["ranges"])
      reported.push_back({range["first_lba"].get<uint64_t>(), range["sectors"].get<uint64_t>()});
    EXPECT_EQ(reported, ranges);
    EXPECT_EQ(got["read_errors"]["sectors"].get<uint64_t>(), bad.size());
    std::set<uint64_t> found;
    for (const auto& file : got["files"]) found.insert(file["first_lba"].get<uint64_t>());
    size_t expected = 0;
    for (const auto& [path, t] : f.files) {
      if (t.data.empty() || !readable(t.data)) continue;
      ++expected;
      EXPECT_TRUE(found.count(t.data.front())) << "scan did not find " << path << " at " << t.data.front();
    }
    EXPECT_GT(expected, 0u);
    tally << "scan finds " << expected << "/" << f.files.size() << " files";
  }

  // ls: every file whose naming metadata reads, with its size; the unreadable sectors of what it read.
  std::set<std::string> listed;
  {
    const test::CommandResult r = test::RunCli("ls --json '" + device + "' 2>/dev/null");
    EXPECT_EQ(r.exit_code, 0);
    const auto got = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(got.is_object());
    ASSERT_FALSE(got["volumes"].empty());
    std::map<std::string, nlohmann::json> files;
    std::map<std::pair<std::string, uint64_t>, size_t> lost;  // name and size -> how many under the lost folder
    for (const auto& e : got["volumes"][0]["files"]) {
      const std::string path = e["path"].get<std::string>();
      files[path] = e;
      if (is_lost(path) && !e["dir"].get<bool>()) ++lost[std::make_pair(Base(path), e["size"].get<uint64_t>())];
    }
    size_t expected = 0, orphans = 0;
    for (const auto& [path, t] : f.files) {
      const auto it = files.find(path);
      if (it != files.end()) {
        listed.insert(path);
        EXPECT_EQ(it->second["size"], t.entry.size) << path;
      }
      if (orphan(path)) {
        ++orphans;
        size_t& left = lost[std::make_pair(Base(path), t.entry.size)];
        EXPECT_GT(left, 0u) << "ls did not list " << path << " as a lost file";
        if (left > 0) --left;
      }
      if (!named(path)) continue;
      ++expected;
      EXPECT_NE(it, files.end()) << "ls did not list " << path;
    }
    EXPECT_GT(expected, 0u);
    tally << ", ls lists " << listed.size() << " (" << expected << " named readably)";
    if (orphans) tally << " and " << orphans << " lost files";
    // What ls reads: the MFT, or the FAT and the folders it reaches.
    uint64_t touched = 0, records = 0, folders = 0;
    if (c.ntfs) {
      touched = bad_in(f.mft);
      for (size_t n = 0; 2 * n + 1 < f.mft.size(); ++n) {
        if (!bad_in({f.mft[2 * n], f.mft[2 * n + 1]})) continue;
        records += n >= 4 || bad_in({f.mirror[2 * n], f.mirror[2 * n + 1]}) > 0;
      }
    } else {
      // The first FAT, and the second where the first fails.
      for (uint64_t s = f.fat0; s < f.fat1; ++s)
        if (bad.count(s)) touched += 1 + bad.count(s - f.fat0 + f.fat1);
      for (const auto& [path, sectors] : f.dir_sectors) {
        if (!path.empty() && !named(path)) continue;
        touched += bad_in(sectors);
        folders += bad_in(sectors) > 0;
      }
    }
    EXPECT_EQ(got["read_errors"]["sectors"].get<uint64_t>(), touched) << got["read_errors"].dump();
    EXPECT_EQ(got["read_errors"]["mft_records"].get<uint64_t>(), records) << got["read_errors"].dump();
    EXPECT_EQ(got["read_errors"]["folders"].get<uint64_t>(), folders) << got["read_errors"].dump();
  }

  // recover, zeros: every listed file as the intact image holds it, zeros in its unreadable sectors alone.
  {
    const std::string out = work.File("out");
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    const std::string report = work.File("report.json");
    const test::CommandResult r =
        test::RunCli("recover '" + device + "' --out '" + out + "' --existing --on-read-error zeros --overwrite "
                     "overwrite --json --report '" + report + "' 2>/dev/null");
    std::ifstream in(report);
    const auto got = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(got.is_object()) << r.out;
    std::map<std::string, nlohmann::json> entries;
    std::vector<nlohmann::json> lost_entries;
    for (const auto& e : got["files"]) {
      std::string path = e["source_path"].get<std::string>();
      if (!path.empty() && path[0] == '/') path.erase(0, 1);
      if (is_lost(path) && !e.value("folder", false)) lost_entries.push_back(e);
      else entries[path] = e;
    }
    uint64_t total_bad = 0, files_with_bad = 0;
    // The status, count and bytes of one file's output.
    auto check = [&](const nlohmann::json& e, const TruthFile& t) {
      const uint64_t n = bad_in(t.data);
      total_bad += n;
      files_with_bad += n > 0;
      EXPECT_EQ(e["status"], n ? "recovered_with_unreadable_sectors" : "recovered") << e.dump();
      EXPECT_EQ(e.value("unreadable_sectors", uint64_t{0}), n) << e.dump();
      const std::vector<uint8_t> written = test::ReadFile(e["output_path"].get<std::string>());
      EXPECT_TRUE(std::string(written.begin(), written.end()) == zeroed(t))
          << "written " << written.size() << " bytes, differs from the intact file beyond its unreadable sectors";
    };
    for (const auto& [path, t] : f.files) {
      if (!listed.count(path)) continue;
      SCOPED_TRACE(path);
      const auto it = entries.find(path);
      ASSERT_NE(it, entries.end()) << "not in the report";
      if (chain_ok(t)) check(it->second, t);
    }
    // A lost file is one of the files of its name whose folder is lost; the
    // copies of a name differ only where their sectors fail.
    const size_t orphans = static_cast<size_t>(
        std::count_if(f.files.begin(), f.files.end(), [&](const auto& p) { return orphan(p.first); }));
    EXPECT_EQ(lost_entries.size(), orphans) << "lost files not recovered";
    for (const nlohmann::json& e : lost_entries) {
      const std::string name = Base(e["source_path"].get<std::string>());
      SCOPED_TRACE(e["source_path"].get<std::string>());
      const std::vector<uint8_t> written = test::ReadFile(e["output_path"].get<std::string>());
      const TruthFile* match = nullptr;
      for (const auto& [path, t] : f.files)
        if (Base(path) == name && orphan(path) && zeroed(t) == std::string(written.begin(), written.end())) match = &t;
      ASSERT_NE(match, nullptr) << "no lost file of that name has these bytes";
      check(e, *match);
    }
    const auto summary = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(summary.is_object()) << r.out;
    EXPECT_EQ(summary["recovered_with_unreadable_sectors"], files_with_bad);
    EXPECT_EQ(summary["unreadable_sectors"], total_bad);
    EXPECT_EQ(summary["failed"], 0u);
    EXPECT_EQ(r.exit_code, files_with_bad ? 3 : 0);
    tally << ", recover writes " << entries.size() + lost_entries.size() << " (" << files_with_bad << " with " << total_bad
          << " unreadable sectors as zeros)";
  }
  std::cout << (c.ntfs ? "NTFS  " : "FAT32 ") << c.name << ": " << bad.size() << " bad sectors; " << tally.str()
            << "\n";
}

const Case kCases[] = {
    {"one bad page at a file's start", true, OnePage},
    {"one bad page at a file's start", false, OnePage},
    {"100 scattered pages", true, Scattered},
    {"100 scattered pages", false, Scattered},
    {"a 16 MiB hole", true, Hole},
    {"a 16 MiB hole", false, Hole},
    {"a bad page in the MFT", true, MftPage},
    {"a bad page in a directory cluster", false, DirectoryPage},
    {"a bad page in a folder's index", true, DirectoryPage},
    {"a bad page holding the MFT's first records", true, FirstMftPage},
    {"a bad page holding a folder's MFT record", true, FolderRecordPage},
    {"a bad page in the first FAT", false, FatPage},
    {"the same FAT entries unreadable in both copies", false, FatPagesInBothCopies},
    {"a bad page in the middle of a large file", true, LargeFileMiddle},
    {"a bad page in the middle of a large file", false, LargeFileMiddle},
};

TEST_F(CliFailingMatrix, EveryReadableFileIsFoundListedAndRecovered) {
  for (const Case& c : kCases) RunCase(c);
}

}  // namespace
}  // namespace trovium
