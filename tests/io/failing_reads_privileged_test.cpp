// Reads of a source whose chosen sectors really fail: the image is served by
// nbdkit through its ddrescue filter (a mapfile marks the unreadable ranges,
// so reads of them end in EIO) and exposed as a file by nbdfuse. FUSE reads
// whole 4 KiB pages, so the unreadable ranges are whole pages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "common/failing_image.h"
#include "io/bad_sector_map.h"
#include "io/exact_read.h"

namespace trovium {
namespace {

constexpr uint64_t kMiB = 1 << 20;
constexpr uint64_t kPage = 4096;
constexpr uint64_t kPageSectors = kPage / kSectorBytes;

class FailingReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount through FUSE";
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
    for (const char* tool : {"nbdkit", "nbdfuse"}) ASSERT_TRUE(test::RequireTool(tool));
    ForgetBadSectors();
    SetReadErrorMode(0);
    ZeroReadCounters();
  }
  void TearDown() override { ForgetBadSectors(); }

  // A random image of `bytes`.
  std::vector<uint8_t> RandomImage(const std::string& path, uint64_t bytes) {
    std::vector<uint8_t> data(bytes);
    std::mt19937 rng(7);
    for (uint64_t i = 0; i < bytes; i += 4) {
      const uint32_t v = rng();
      std::memcpy(&data[i], &v, 4);
    }
    EXPECT_TRUE(test::WriteFile(path, data));
    return data;
  }

  // The image as a reader must see it: unreadable sectors zero.
  static std::vector<uint8_t> Expected(std::vector<uint8_t> data, const std::vector<SectorRange>& bad) {
    for (const SectorRange& r : bad)
      std::fill(data.begin() + r.first * kSectorBytes, data.begin() + r.end() * kSectorBytes, 0);
    return data;
  }

  test::TempDir dir_;
};

std::vector<SectorRange> Merged(const std::vector<SectorRange>& ranges) {
  std::vector<SectorRange> out;
  for (const SectorRange& r : ranges) AddMergedRange(out, r.first, r.count);
  return out;
}

// One bad page amid 512 sectors: the read gives every other sector, names the
// page, and a second read of it does not ask the device again.
TEST_F(FailingReadsTest, ExactReadLosesOnlyTheBadPageAndNeverReadsItAgain) {
  const uint64_t image_bytes = 4 * kMiB;
  const std::string image = dir_.File("one.img");
  const std::vector<uint8_t> data = RandomImage(image, image_bytes);
  const std::vector<SectorRange> bad = {{2048 + 3 * kPageSectors, kPageSectors}};
  test::FailingImage failing;
  ASSERT_TRUE(failing.Serve(image, image_bytes, bad));

  CSectorSource src;
  ASSERT_TRUE(OpenImage(failing.device(), src));
  const std::vector<uint8_t> expected = Expected(data, bad);
  std::vector<uint8_t> buf(512 * kSectorBytes, 0xEE);
  std::vector<SectorRange> unreadable;
  EXPECT_FALSE(ReadSectorsExact(512, src, buf.data(), 2048, &unreadable));
  EXPECT_EQ(unreadable, bad);
  EXPECT_EQ(BadSectorsOf(failing.device()).Ranges(), bad);
  EXPECT_TRUE(std::equal(buf.begin(), buf.end(), expected.begin() + 2048 * kSectorBytes));
  const uint64_t failed = FailedReadCount();
  EXPECT_GE(failed, 1u);
  EXPECT_LE(failed, 40u);

  // Known now: neither the exact read nor the plain one asks for the page again.
  std::fill(buf.begin(), buf.end(), 0xEE);
  EXPECT_FALSE(ReadSectorsExact(512, src, buf.data(), 2048, &unreadable));
  EXPECT_EQ(unreadable, bad);
  EXPECT_TRUE(std::equal(buf.begin(), buf.end(), expected.begin() + 2048 * kSectorBytes));
  std::fill(buf.begin(), buf.end(), 0xEE);
  EXPECT_FALSE(ReadSectors(512, src, buf.data(), 2048));
  EXPECT_TRUE(std::equal(buf.begin(), buf.end(), expected.begin() + 2048 * kSectorBytes));
  EXPECT_EQ(FailedReadCount(), failed);
  // A read beside the page is whole.
  EXPECT_TRUE(ReadSectorsExact(8, src, buf.data(), 2048 + 4 * kPageSectors, &unreadable));
  EXPECT_TRUE(unreadable.empty());
}

// A view that starts 3 sectors into the image, as a partition off the page
// grid: the unreadable pages are still found exactly (the pages lie on the
// device, not on the view's grid) and named in the view's LBAs, while the
// map keeps the device's; once known, they are not asked for again.
TEST_F(FailingReadsTest, ViewNamesExactlyTheBadSectorsInItsOwnLbas) {
  const uint64_t image_bytes = 8 * kMiB;
  const std::string image = dir_.File("view.img");
  const std::vector<uint8_t> data = RandomImage(image, image_bytes);
  const std::vector<SectorRange> bad = {{2088, kPageSectors}, {3128, kPageSectors}, {4 * 2048 + kPageSectors, 2048}};
  test::FailingImage failing;
  ASSERT_TRUE(failing.Serve(image, image_bytes, bad));
  constexpr uint64_t kShift = 3;
  auto in_view = [&](const std::vector<SectorRange>& ranges) {
    std::vector<SectorRange> out;
    for (const SectorRange& r : ranges) out.push_back({r.first - kShift, r.count});
    return out;
  };
  CSectorSource view;
  ASSERT_TRUE(OpenImageView(failing.device(), kShift, view));
  const uint64_t sectors = image_bytes / kSectorBytes - kShift;
  ASSERT_EQ(view.lastLba, sectors - 1);

  std::vector<uint8_t> buf(512 * kSectorBytes, 0xEE);
  std::vector<SectorRange> unreadable;
  EXPECT_FALSE(ReadSectorsExact(512, view, buf.data(), 2048, &unreadable));
  EXPECT_EQ(unreadable, in_view({bad[0]}));
  EXPECT_EQ(BadSectorsOf(failing.device()).Ranges(), std::vector<SectorRange>{bad[0]});

  std::vector<uint8_t> got(sectors * kSectorBytes, 0xEE);
  std::vector<SectorRange> all;
  SkipState skip;
  for (uint64_t lba = 0; lba < sectors; lba += kChunkSectors) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(kChunkSectors, sectors - lba));
    ReadSectorsSkipping(n, 512, view, got.data() + lba * kSectorBytes, lba, skip, nullptr, &unreadable);
    for (const SectorRange& r : unreadable) AddMergedRange(all, r.first, r.count);
  }
  EXPECT_EQ(all, in_view(bad));
  EXPECT_EQ(BadSectorsOf(failing.device()).Ranges(), bad);
  const std::vector<uint8_t> expected = Expected(data, bad);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + kShift * kSectorBytes))
      << "a readable sector was not read";

  const uint64_t failed = FailedReadCount();
  EXPECT_FALSE(ReadSectorsExact(512, view, buf.data(), 3072, &unreadable));
  EXPECT_EQ(unreadable, in_view({bad[1]}));
  EXPECT_FALSE(ReadSectors(512, view, buf.data(), 3072));
  EXPECT_EQ(FailedReadCount(), failed);
}

struct Layout {
  const char* name;
  std::vector<SectorRange> bad;
  uint64_t max_failed_reads;  // reads the program issues; the kernel retries each failing page once more
};

std::vector<SectorRange> ScatteredPages(uint64_t count) {
  std::vector<SectorRange> pages;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = i * 640 * 1024 + (i * 7919 % 16) * kPage + 8 * kPage;
    pages.push_back({at / kSectorBytes, kPageSectors});
  }
  return pages;
}

// The deep scan's way of reading, chunk after chunk with one skip state, over
// the whole image: every readable sector read, every unreadable one named.
TEST_F(FailingReadsTest, SkippingReadFindsExactlyTheBadSectorsAndAHoleCostsFewReads) {
  const uint64_t image_bytes = 64 * kMiB;
  const std::string image = dir_.File("big.img");
  const std::vector<uint8_t> data = RandomImage(image, image_bytes);
  const Layout layouts[] = {
      {"one page", {{5 * 2048 + 1 * kPageSectors, kPageSectors}}, 6},
      {"100 scattered pages", ScatteredPages(100), 100 * 4},
      // Pieces at 2048 and 2688 fail: one skipped area, its two pages further
      // apart than a stretch that is split sector by sector.
      {"two pages in one skipped area", {{2088, kPageSectors}, {3128, kPageSectors}}, 10},
      // 16 MiB from 20 MiB + 4 KiB: across three chunks, edges inside pieces.
      {"16 MiB hole", {{20 * 2048 + kPageSectors, 16 * 2048}}, 18},
      // 40 MiB from 12 MiB + 4 KiB: inside a hole a chunk costs about one read.
      {"40 MiB hole", {{12 * 2048 + kPageSectors, 40 * 2048}}, 24},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    ForgetBadSectors();
    ZeroReadCounters();
    test::FailingImage failing;
    ASSERT_TRUE(failing.Serve(image, image_bytes, layout.bad));
    CSectorSource src;
    ASSERT_TRUE(OpenImage(failing.device(), src));

    std::vector<uint8_t> got(image_bytes, 0xEE);  // what is neither read nor zeroed shows
    std::vector<SectorRange> all, unreadable;
    SkipState skip;
    for (uint64_t lba = 0; lba < image_bytes / kSectorBytes; lba += kChunkSectors) {
      uint32_t published = 0;
      ReadSectorsSkipping(kChunkSectors, 512, src, got.data() + lba * kSectorBytes, lba, skip,
                          [&](uint32_t n) {
                            EXPECT_GE(n, published);
                            published = n;
                          },
                          &unreadable);
      EXPECT_EQ(published, kChunkSectors);
      for (const SectorRange& r : unreadable) AddMergedRange(all, r.first, r.count);
    }
    const std::vector<SectorRange> bad = Merged(layout.bad);
    EXPECT_EQ(all, bad);
    EXPECT_EQ(BadSectorsOf(failing.device()).Ranges(), bad);
    EXPECT_TRUE(Expected(data, bad) == got) << "a readable sector was not read";
    EXPECT_GE(FailedReadCount(), 1u);
    EXPECT_LE(FailedReadCount(), layout.max_failed_reads);
    std::printf("[%s] failing reads: %llu\n", layout.name, static_cast<unsigned long long>(FailedReadCount()));
  }
}

}  // namespace
}  // namespace trovium

namespace trovium {
namespace {

// Holes far larger than the skip: deep in a hole the reads leap, so that a
// hole sixteen times larger costs only a few failing reads more, and every
// sector on either side of it is still read. The image is sparse (zeros)
// with random data around the holes' edges.
TEST_F(FailingReadsTest, LargeHolesCostFailingReadsByTheLogarithmOfTheirSize) {
  struct Hole {
    const char* name;
    uint64_t mib;
    uint64_t max_failed_reads;
  };
  const Hole holes[] = {{"64 MiB hole", 64, 40}, {"256 MiB hole", 256, 48}, {"1 GiB hole", 1024, 56}};
  uint64_t failed_64 = 0;
  for (const Hole& h : holes) {
    SCOPED_TRACE(h.name);
    ForgetBadSectors();
    ZeroReadCounters();
    const uint64_t hole_first = 20 * 2048 + kPageSectors;  // 20 MiB + 4 KiB
    const uint64_t hole_sectors = h.mib * 2048;
    const uint64_t image_bytes = (20 + h.mib + 28) * kMiB;  // whole chunks
    const std::string image = dir_.File("sparse.img");
    std::vector<uint8_t> noise(4 * kMiB);
    std::mt19937 rng(11);
    for (uint64_t i = 0; i < noise.size(); i += 4) {
      const uint32_t v = rng();
      std::memcpy(&noise[i], &v, 4);
    }
    {
      std::FILE* f = std::fopen(image.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(ftruncate(fileno(f), static_cast<off_t>(image_bytes)), 0);
      // Noise on both sides of each edge of the hole.
      for (uint64_t at : {hole_first * kSectorBytes - 2 * kMiB, (hole_first + hole_sectors) * kSectorBytes - 2 * kMiB}) {
        ASSERT_EQ(pwrite(fileno(f), noise.data(), noise.size(), static_cast<off_t>(at)),
                  static_cast<ssize_t>(noise.size()));
      }
      std::fclose(f);
    }
    const std::vector<SectorRange> bad = {{hole_first, hole_sectors}};
    test::FailingImage failing;
    ASSERT_TRUE(failing.Serve(image, image_bytes, bad));
    CSectorSource src;
    ASSERT_TRUE(OpenImage(failing.device(), src));

    const int fd = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> got(kChunkSectors * kSectorBytes), want(got.size());
    std::vector<SectorRange> all, unreadable;
    SkipState skip;
    uint64_t wrong_chunks = 0;
    for (uint64_t lba = 0; lba < image_bytes / kSectorBytes; lba += kChunkSectors) {
      std::fill(got.begin(), got.end(), 0xEE);
      ReadSectorsSkipping(kChunkSectors, 512, src, got.data(), lba, skip, nullptr, &unreadable);
      for (const SectorRange& r : unreadable) AddMergedRange(all, r.first, r.count);
      ASSERT_EQ(pread(fd, want.data(), want.size(), static_cast<off_t>(lba * kSectorBytes)),
                static_cast<ssize_t>(want.size()));
      const uint64_t from = std::max(lba, hole_first), to = std::min(lba + kChunkSectors, hole_first + hole_sectors);
      if (from < to) std::fill(want.begin() + (from - lba) * kSectorBytes, want.begin() + (to - lba) * kSectorBytes, 0);
      if (got != want) ++wrong_chunks;
    }
    close(fd);
    EXPECT_EQ(all, bad);
    EXPECT_EQ(wrong_chunks, 0u) << "a readable sector was not read";
    EXPECT_LE(FailedReadCount(), h.max_failed_reads);
    if (h.mib == 64) failed_64 = FailedReadCount();
    else EXPECT_LE(FailedReadCount(), failed_64 + 16);
    std::printf("[%s] failing reads: %llu\n", h.name, static_cast<unsigned long long>(FailedReadCount()));
  }
}

}  // namespace
}  // namespace trovium
