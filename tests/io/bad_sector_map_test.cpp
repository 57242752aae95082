#include "io/bad_sector_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace trovium {
namespace {

// Ranges added in any order come out merged: overlapping and touching ones
// become one, the rest stay apart; BadWithin cuts them to the asked window.
TEST(BadSectorMap, MergesOverlappingAndTouchingRangesAndCutsToTheWindow) {
  struct Case {
    std::vector<SectorRange> added;
    std::vector<SectorRange> merged;
  };
  const Case cases[] = {
      {{{10, 8}}, {{10, 8}}},
      {{{10, 8}, {18, 8}}, {{10, 16}}},                      // touching
      {{{18, 8}, {10, 8}}, {{10, 16}}},                      // touching, other order
      {{{10, 8}, {12, 2}}, {{10, 8}}},                       // inside
      {{{10, 8}, {30, 8}, {14, 20}}, {{10, 28}}},            // bridges two
      {{{10, 8}, {19, 8}}, {{10, 8}, {19, 8}}},              // one sector apart
      {{{50, 1}, {0, 1}, {25, 0}, {49, 1}}, {{0, 1}, {49, 2}}},  // an empty range adds nothing
  };
  for (const Case& c : cases) {
    BadSectorMap map;
    std::vector<SectorRange> list;
    for (const SectorRange& r : c.added) {
      map.Add(r.first, r.count);
      AddMergedRange(list, r.first, r.count);
    }
    EXPECT_EQ(map.Ranges(), c.merged);
    EXPECT_EQ(list, c.merged);
    EXPECT_EQ(map.SectorCount(), SectorsIn(c.merged));
  }
  BadSectorMap map;
  map.Add(10, 8);
  map.Add(30, 8);
  EXPECT_EQ(map.BadWithin(14, 20), (std::vector<SectorRange>{{14, 4}, {30, 4}}));
  EXPECT_EQ(map.BadWithin(18, 12), std::vector<SectorRange>{});
  EXPECT_EQ(map.BadWithin(0, 100), (std::vector<SectorRange>{{10, 8}, {30, 8}}));
}

}  // namespace
}  // namespace trovium
