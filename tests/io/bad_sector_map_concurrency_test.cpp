// The bad-sector map written by several readers at once.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "io/bad_sector_map.h"

namespace trovium {
namespace {

TEST(BadSectorMap, ThreadsAddingAtOnceLoseNothing) {
  BadSectorMap map;
  std::vector<std::thread> threads;
  for (uint64_t t = 0; t < 4; ++t)
    threads.emplace_back([&map, t] {
      for (uint64_t i = 0; i < 1000; ++i) map.Add((i * 4 + t) * 2, 1);
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(map.SectorCount(), 4000u);
  EXPECT_EQ(map.Ranges().size(), 4000u);
}

}  // namespace
}  // namespace trovium
