// Where a rebuilt movie changes pieces: the samples around a cut read across
// each candidate sector, the one where they read as an encoder writes them.

#include "video/movie_cuts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace trovium {
namespace {

using Bytes = std::vector<uint8_t>;

// One unit of `size` bytes with its 4-byte length, no 00 00 0x run inside.
Bytes Unit(std::mt19937& rng, uint32_t size) {
  Bytes b = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
             static_cast<uint8_t>(size)};
  for (uint32_t i = 0; i < size; ++i) b.push_back(static_cast<uint8_t>(1 + rng() % 255));
  return b;
}

TEST(SampleDamage, CountsWhatAnEncoderNeverWrites) {
  std::mt19937 rng(1);
  Bytes good = Unit(rng, 100);
  const Bytes second = Unit(rng, 50);
  good.insert(good.end(), second.begin(), second.end());
  EXPECT_EQ(SampleDamage(good.data(), good.size()), 0u);
  Bytes runs = good;
  runs[20] = 0, runs[21] = 0, runs[22] = 1;  // 00 00 01 inside the first unit
  runs[60] = 0, runs[61] = 0, runs[62] = 0;
  EXPECT_EQ(SampleDamage(runs.data(), runs.size()), 2u);
  EXPECT_GE(SampleDamage(good.data(), good.size() - 1), 1000u);  // lengths run past the sample
  Bytes zeros(200, 0);
  EXPECT_GE(SampleDamage(zeros.data(), zeros.size()), 1000u);
}

// A movie of single-unit samples laid in two pieces with zeros around them;
// the cut the matching gave is moved to where the file really changes piece.
TEST(RefineMovieCuts, FindsTheClusterWhereTheFileChangesPiece) {
  std::mt19937 rng(7);
  MoovRecord moov;
  Bytes file(64, 0x11);  // a header before the first sample
  for (int i = 0; i < 40; ++i) {
    const uint32_t size = 2000 + rng() % 3000;
    moov.sample_offsets.push_back(file.size());
    moov.sample_sizes.push_back(size + 4);
    const Bytes unit = Unit(rng, size);
    file.insert(file.end(), unit.begin(), unit.end());
  }
  file.resize((file.size() + 511) / 512 * 512, 0x22);
  const uint64_t cluster = 4096;
  // The true cut: the cluster boundary inside sample 15.
  const uint64_t cut = (moov.sample_offsets[15] / cluster + 1) * cluster;
  ASSERT_LT(cut, moov.sample_offsets[15] + moov.sample_sizes[15]);
  Bytes device(4 << 20, 0);
  const uint64_t first_at = 64 * cluster, second_at = 300 * cluster;
  std::memcpy(&device[first_at], file.data(), cut);
  std::memcpy(&device[second_at], file.data() + cut, file.size() - cut);
  const DeviceByteReader read = [&](uint64_t position, uint64_t length, uint8_t* out) {
    if (position > device.size() || length > device.size() - position) return false;
    std::memcpy(out, device.data() + position, length);
    return true;
  };
  const std::vector<DataExtent> truth = {{first_at / 512, cut / 512}, {second_at / 512, (file.size() - cut) / 512}};
  // Cuts as matching may give them: right after sample 15's start, a few samples late, a few early.
  for (size_t placed : {size_t{15}, size_t{18}, size_t{12}}) {
    const uint64_t at = (moov.sample_offsets[placed] / 512 + 1) * 512;
    const std::vector<DataExtent> matched = {{first_at / 512, at / 512},
                                             {(second_at - cut + at) / 512, (file.size() - at) / 512}};
    EXPECT_EQ(RefineMovieCuts(moov, matched, read), truth) << "cut placed after sample " << placed;
  }
  // Without the device the cut stays where matching put it.
  const std::vector<DataExtent> unread = {{first_at / 512, 8}, {second_at / 512, 8}};
  EXPECT_EQ(RefineMovieCuts(moov, unread, {}), unread);
}

}  // namespace
}  // namespace trovium
