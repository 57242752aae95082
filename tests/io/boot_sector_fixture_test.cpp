#include <gtest/gtest.h>

#include <optional>

#include "common/test_support.h"
#include "io/boot_sector.h"
#include "io/sector_source.h"
#include "io/sizes.h"

namespace trovium {
namespace {

// Sector 0 of the mkntfs image, the values as xxd shows them.
TEST(BootSectorFixture, NtfsImageDecodes) {
  CSectorSource source;
  ASSERT_TRUE(OpenImage(test::TestDataPath("fixtures/ntfs.img"), source));
  uint8_t sector[kSectorBytes];
  ASSERT_TRUE(ReadSectors(1, source, sector, 0));
  CloseSource(source);
  const ByteView v(sector, sizeof sector);
  EXPECT_EQ(BootSectorKind(v), BootKind::kNtfs);
  const std::optional<NtfsBoot> b = DecodeNtfsBoot(v);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bytes_per_sector, 512);
  EXPECT_EQ(b->sectors_per_cluster, 8);
  EXPECT_EQ(b->total_sectors, 98303u);  // the image's 98304 sectors less the backup
  EXPECT_EQ(b->mft_cluster, 4u);
  EXPECT_EQ(b->mirror_cluster, 6143u);
  EXPECT_EQ(b->clusters_per_record, 0xF6);
  EXPECT_EQ(b->serial, 0x2E6196AA345D631Du);
}

}  // namespace
}  // namespace trovium
