// An exFAT volume made at test time with mkfs.exfat and written through
// exfat-fuse, read back: names, sizes, deleted entries and file contents.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/test_support.h"
#include "fs/exfat_volume.h"
#include "fs/record_bytes.h"
#include "io/sector_source.h"

namespace trovium {
namespace {

// Runs the command through the shell with all output discarded; true only for exit status zero, so
// a failing tool's message is never seen.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Unmounts and detaches whatever happens to the test.
struct Mount {
  std::string point;
  std::string loop;
  // Set only once a mount has succeeded, so the destructor never unmounts what was never mounted.
  bool mounted = false;
  // Unmounts before it detaches, the reverse of setup; the test clears both fields after its own
  // teardown so nothing is done twice.
  ~Mount() {
    if (mounted) Shell("umount " + point + " || fusermount -u " + point);
    if (!loop.empty()) Shell("losetup -d " + loop);
  }
};

// exfat-fuse wants a block device: the image behind a loop device.
std::string AttachLoop(const std::string& image) {
  std::string out;
  // losetup -f --show picks a free loop device, binds the image to it and prints the device's
  // path; only the first output line is kept.
  if (FILE* p = popen(("losetup -f --show " + image + " 2>/dev/null").c_str(), "r")) {
    char line[256];
    if (fgets(line, sizeof line, p)) out = line;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  // Empty when popen fails or losetup printed nothing, which the test turns into a skip.
  return out;
}

// The same size and seed always give the same bytes, so expected content is regenerated instead of
// stored.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    // Each byte is bits 16 to 23 of a running 32-bit state advanced by multiply-add; seed 0 starts
    // that state at 1.
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

// Empty when extents or the image can't be had, which then differs from any non-empty pattern.
std::vector<uint8_t> Content(const VolumeRecord& v, const FileRecord& r) {
  std::vector<DataExtent> extents;
  if (!RecordExtents(v, r, extents)) return {};
  CSectorSource source;
  if (!OpenImage(v.device_path, source)) return {};
  std::vector<uint8_t> data;
  for (const DataExtent& e : extents) {
    std::vector<uint8_t> part(e.sector_count * kSectorBytes);
    ReadSectors(static_cast<uint32_t>(e.sector_count), source, part.data(), e.start_lba);
    data.insert(data.end(), part.begin(), part.end());
  }
  // Extents cover whole sectors, so the tail past the file's size is cut; a short read stays short
  // and shows as a mismatch.
  data.resize(std::min<size_t>(data.size(), r.size));
  return data;
}

TEST(ExfatFusePrivilegedTest, ListsWhatExfatFuseWroteAndDeleted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount through FUSE";
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
  for (const char* tool : {"losetup", "mkfs.exfat", "mount.exfat-fuse"}) ASSERT_TRUE(test::RequireTool(tool));
  test::TempDir dir;
  const std::string img = dir.File("v.img");
  Mount mount;
  mount.point = dir.File("mnt");
  // A 32 MiB image is formatted in place, with a label that is checked after the read.
  ASSERT_TRUE(Shell("truncate -s 32M " + img + " && mkfs.exfat -L FUSEVOL " + img + " >/dev/null" + " && mkdir " + mount.point));
  mount.loop = AttachLoop(img);
  if (mount.loop.empty()) GTEST_SKIP() << "no loop device available";
  ASSERT_TRUE(Shell("mount.exfat-fuse " + mount.loop + " " + mount.point));
  mount.mounted = true;
  struct Written {
    std::string path;
    size_t size;
  } files[] = {{"A long name well over fifteen.txt", 20000},
               {"Sub/Deep/数据.txt", 1500},
               {"Sub/big.bin", 300000},
               {"Sub/empty.dat", 0}};
  // Creates the directories the written paths need.
  ASSERT_TRUE(Shell("mkdir -p " + mount.point + "/Sub/Deep"));
  for (size_t i = 0; i < std::size(files); ++i)
    ASSERT_TRUE(test::WriteFile(mount.point + "/" + files[i].path, Pattern(files[i].size, static_cast<uint8_t>(i))));
  ASSERT_TRUE(test::WriteFile(mount.point + "/Sub/gone.txt", Pattern(5000, 99)));
  // Written and then removed through the mount, so its directory entry survives only as deleted.
  ASSERT_TRUE(Shell("rm " + mount.point + "/Sub/gone.txt"));
  // Unmount and detach before reading, so the image holds all that exfat-fuse wrote; clearing the
  // fields stops the destructor from repeating it.
  ASSERT_TRUE(Shell("umount " + mount.point + " || fusermount -u " + mount.point));
  mount.mounted = false;
  Shell("losetup -d " + mount.loop);
  mount.loop.clear();

  VolumeRecord v;
  v.device_path = img;
  v.fs_kind = kFsExfat;
  v.sector_count = kUnknownSectorCount;
  CSectorSource source;
  ASSERT_TRUE(OpenImage(img, source));
  // The image has no partition table, so the boot sector is at LBA 0.
  ASSERT_TRUE(ReadSectors(1, source, v.boot_sector.data(), 0));
  ASSERT_TRUE(ReadExfatVolumeLabel(source, v));
  CloseSource(source);
  EXPECT_EQ(v.label, "FUSEVOL");
  ASSERT_TRUE(ReadExfatVolume(v, {}));

  // Maps each slash-joined path to its record index; a later record with the same path replaces
  // the earlier one.
  std::map<std::string, uint32_t> by_path;
  for (uint32_t i = kRootIndex + 1; i < v.file_count; ++i) {
    if (!GetRecord(v, i)) continue;
    std::string path;
    // PathToRoot starts at the record and climbs, so names are prefixed: 数据.txt, then Deep, then
    // Sub gives "Sub/Deep/数据.txt".
    for (uint32_t at : PathToRoot(v, i)) {
      if (at == kRootIndex) break;
      path = GetRecord(v, at)->name + (path.empty() ? "" : "/") + path;
    }
    by_path[path] = i;
  }
  for (size_t i = 0; i < std::size(files); ++i) {
    SCOPED_TRACE(files[i].path);
    ASSERT_EQ(by_path.count(files[i].path), 1u);
    const FileRecord& r = *GetRecord(v, by_path[files[i].path]);
    EXPECT_FALSE(r.is_deleted());
    EXPECT_EQ(r.size, files[i].size);
    // An empty file has nothing to read back.
    if (files[i].size > 0) {
      EXPECT_EQ(Content(v, r), Pattern(files[i].size, static_cast<uint8_t>(i)));
    }
  }
  ASSERT_EQ(by_path.count("Sub/gone.txt"), 1u);
  const FileRecord& gone = *GetRecord(v, by_path["Sub/gone.txt"]);
  EXPECT_TRUE(gone.is_deleted());
  // The deleted entry still carries the size it was written with.
  EXPECT_EQ(gone.size, 5000u);
}

}  // namespace
}  // namespace trovium
