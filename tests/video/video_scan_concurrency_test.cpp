// The video fragment scan as the deep scan's reader runs it: the handler
// thread in place of the deep scan's, trailing the reader chunk by chunk,
// then the rebuild adding its volume to the store.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/image_scan.h"
#include "common/test_support.h"
#include "core/soft_config.h"
#include "store/extents.h"
#include "store/store.h"
#include "video/video_rebuild.h"
#include "video/video_scan_thread.h"

namespace trovium {
namespace {

TEST(VideoScanPipeline, AMovieInTwoPiecesAcrossAChunkEndIsRebuiltIntoTheStore) {
  ASSERT_TRUE(test::RequireTool("ffmpeg"));
  test::TempDir dir;
  const std::string movie_path = dir.File("movie.mp4");
  // A camera-like clip: a delimiter before every frame, the movie header at the end.
  const test::CommandResult made = test::RunCommand(
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 2 -c:v libx264 -preset veryfast -threads 1 "
      "-b:v 3000k -pix_fmt yuv420p -bsf:v h264_metadata=aud=insert -fflags +bitexact -flags +bitexact " +
      movie_path);
  ASSERT_EQ(made.exit_code, 0);
  const std::vector<uint8_t> movie = test::ReadFile(movie_path);
  ASSERT_GT(movie.size(), 200000u);

  // 40 MiB of noise; the movie's first 96 KiB at 3 MiB, the rest just before
  // the end of the second chunk, running into the third.
  std::vector<uint8_t> image(40u << 20);
  std::mt19937 rng(5);
  for (auto& b : image) b = static_cast<uint8_t>(rng());
  const uint64_t cut = 96 << 10, first_at = 3u << 20, second_at = (16u << 20) - (64u << 10);
  std::memcpy(&image[first_at], movie.data(), cut);
  std::memcpy(&image[second_at], movie.data() + cut, movie.size() - cut);
  const std::string image_path = dir.File("card.img");
  ASSERT_TRUE(test::WriteFile(image_path, image));

  const uint64_t sectors = image.size() / 512;
  ChunkOrder order;
  HitStore hits;
  ScanParameter scan;
  test::AimScanAtImage(scan, image_path, sectors, kModeAll, order, hits);
  FoundFileStore store;
  VolumeRecord source;
  source.device_path = image_path;
  store.Reset(source, false);
  SetVideoRecoveryMode(true, false);
  SetVideoSampleFinders(true, true, true, true);
  UseVideoFragmentScan(scan, store, "");
  ASSERT_TRUE(StartDeepScan(scan));
  WaitDeepScan(scan);
  SetVideoRecoveryMode(false, false);
  SetVideoSampleFinders(false, false, false, false);
  EXPECT_EQ(scan.ScanState.load(), kScanFinished);

  std::vector<DataExtent> extents;
  bool found = false;
  for (uint32_t i = kFoundVolumeIndex + 1; i < store.VolumeCount(); ++i) {
    store.ReadVolume(i, [&](const VolumeRecord& v) {
      if (v.label != kVideoVolumeLabel) return;
      for (const FileRecord& r : v.files) {
        if (!(r.flags & kFlagExtentList)) continue;
        bool handled = false;
        found = ExtentsWithoutDriver(v, r, extents, handled);
      }
    });
  }
  ASSERT_TRUE(found);
  const std::vector<DataExtent> truth = {{first_at / 512, cut / 512},
                                         {second_at / 512, (movie.size() - cut + 511) / 512}};
  EXPECT_EQ(extents, truth);
  ShutdownDeepScan(scan);
}

}  // namespace
}  // namespace trovium
