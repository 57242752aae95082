/*
 * Exercises ReadSectorsInPieces against image files whose sectors each begin with their own LBA.
 * The tests check the progress callback, the bytes that land in the buffer, and how the
 * process-wide read and error counters move in scan mode (read error mode 1). Each test restores
 * mode 0 on its way out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/test_support.h"
#include "io/sector_source.h"

namespace trovium {
namespace {

// An image of `sectors` sectors whose every sector starts with its LBA.
std::string NumberedImage(const test::TempDir& dir, uint32_t sectors) {
  std::vector<uint8_t> bytes(static_cast<size_t>(sectors) * 512, 0xEE);
  // The first four bytes of sector s hold s in host byte order and the rest keep 0xEE; for
  // example, sector 5000 starts at byte 2,560,000.
  for (uint32_t s = 0; s < sectors; ++s) std::memcpy(&bytes[static_cast<size_t>(s) * 512], &s, sizeof s);
  std::string path = dir.File("n.img");
  EXPECT_TRUE(test::WriteFile(path, bytes));
  return path;
}

TEST(ReadSectorsInPieces, PublishesEveryPieceAndCountsOneChunkRead) {
  struct Case {
    uint32_t image_sectors;
    bool counted;  // only a whole 16384-sector chunk counts in scan mode
  };
  // A 16384-sector image fills the chunk exactly, while 16383 leaves the chunk's last sector past
  // the image's end, so the read is cut short.
  for (Case c : {Case{16384, true}, Case{16383, false}}) {
    test::TempDir dir;
    CSectorSource src;
    ASSERT_TRUE(OpenImage(NumberedImage(dir, c.image_sectors), src));
    SetReadErrorMode(1);
    ZeroReadCounters();
    std::vector<uint8_t> buf(16384 * 512, 0x55);
    std::vector<uint32_t> published;
    EXPECT_TRUE(ReadSectorsInPieces(16384, 512, src, buf.data(), 0, [&](uint32_t n) { published.push_back(n); }));
    // 16384 sectors in 512-sector pieces gives 32 callbacks, each reporting the running total from
    // 512 up to 16384.
    ASSERT_EQ(published.size(), 32u);
    EXPECT_EQ(published.front(), 512u);
    EXPECT_EQ(published.back(), 16384u);
    uint32_t at_5000 = 0;
    std::memcpy(&at_5000, &buf[5000 * 512], 4);
    EXPECT_EQ(at_5000, 5000u);
    // With the whole image present the last byte keeps the 0xEE fill; a 16383-sector image leaves
    // the missing last sector zeroed.
    EXPECT_EQ(buf.back(), c.image_sectors == 16384 ? 0xEE : 0);  // a cut read leaves zeros
    EXPECT_EQ(ReadCount(), c.counted ? 1u : 0u) << c.image_sectors;
    EXPECT_EQ(ReadErrorCount(), 0u);
  }
  SetReadErrorMode(0);
}

TEST(ReadSectorsInPieces, AFailedPieceFailsTheChunkOnceAndLeavesZeros) {
  test::TempDir dir;
  CSectorSource src;
  ASSERT_TRUE(OpenImage(NumberedImage(dir, 16384), src));
  // Reading 16384 sectors from LBA 8192 runs to 24575, past the image's last sector 16383, so
  // pieces come back short.
  src.lastLba = 30000;  // the image is shorter than the source claims: short reads
  SetReadErrorMode(1);
  ZeroReadCounters();
  std::vector<uint8_t> buf(16384 * 512, 0x55);
  EXPECT_FALSE(ReadSectorsInPieces(16384, 512, src, buf.data(), 8192, {}));
  EXPECT_EQ(ReadCount(), 1u);
  EXPECT_EQ(ReadErrorCount(), 1u);
  EXPECT_EQ(buf.back(), 0);
  uint32_t first = 0;
  std::memcpy(&first, buf.data(), 4);
  // The pieces before the image's end still arrive: the buffer starts with sector 8192.
  EXPECT_EQ(first, 8192u);
  SetReadErrorMode(0);
}

}  // namespace
}  // namespace trovium
