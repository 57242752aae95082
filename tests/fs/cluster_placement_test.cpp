// Placing deleted files whose cluster chains are gone: free clusters only,
// no cluster twice, the zero tail telling where a file ends, and a guess
// marked as one.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fs/cluster_placement.h"
#include "fs/fat_dir.h"

namespace trovium {
namespace {

// Cluster size in bytes given to PlaceDeletedFile; sizes in the cases are written against it, so
// the clusters a file needs are its size rounded up, e.g. 3 * 512 - 100 = 1436 bytes takes 3.
constexpr uint64_t kCluster = 512;

// Clusters 2 .. 41; `owned` set, `tails` the clusters whose tail is zero.
struct Volume {
  ClusterOwners owners;
  std::set<uint64_t> zero_tails;
  // owners starts empty after Init(40) and only the listed clusters are marked, so every other
  // cluster in range counts as free.
  explicit Volume(const std::vector<uint64_t>& owned, std::set<uint64_t> tails = {}) : zero_tails(std::move(tails)) {
    EXPECT_TRUE(owners.Init(40));
    for (uint64_t c : owned) owners.Set(c);
  }
  ZeroTailProbe Probe() const {
    // The probe ignores its second argument and answers from zero_tails; it captures this, so the
    // Volume must outlive any use of the returned probe.
    return [this](uint64_t c, uint64_t) { return zero_tails.count(c) != 0; };
  }
};

// Flattens the runs, so {first 5, count 2} then {9, 2} reads 5, 6, 9, 10, and a placement is
// compared no matter how it is split into runs.
std::vector<uint64_t> Clusters(const ClusterPlacement& p) {
  std::vector<uint64_t> out;
  for (const ClusterRun& run : p.runs)
    for (uint64_t k = 0; k < run.count; ++k) out.push_back(run.first + k);
  return out;
}

struct Case {
  const char* what;
  std::vector<uint64_t> owned;
  std::set<uint64_t> zero_tails;
  uint64_t first;
  uint64_t size;
  std::vector<uint64_t> expected;
  bool guessed;
};

TEST(ClusterPlacement, TakesFreeClustersAndMarksGuesses) {
  // Trace of "around live data": 2047 bytes need 4 clusters; from 5 the free ones are 5 and 6,
  // then 7 and 8 are owned, so 9 and 10 follow, and the skip makes it a guess even though 10 has a
  // zero tail. In "runs past the volume end" only 39 to 41 exist of the 5 wanted.
  const std::vector<Case> cases = {
      {"contiguous, zero tail", {}, {7}, 5, 3 * kCluster - 100, {5, 6, 7}, false},
      {"one cluster", {}, {}, 5, 100, {5}, false},
      {"around live data", {7, 8}, {10}, 5, 4 * kCluster - 1, {5, 6, 9, 10}, true},
      {"in one piece, tail not zero: kept, a guess", {}, {9}, 5, 3 * kCluster - 1, {5, 6, 7}, true},
      {"around data, tail not zero: the next zero tail ends it", {7}, {11}, 5, 3 * kCluster - 1, {5, 6, 11}, true},
      {"no zero tail anywhere", {}, {}, 5, 3 * kCluster - 1, {5, 6, 7}, true},
      {"whole clusters, then something else", {8}, {}, 5, 3 * kCluster, {5, 6, 7}, false},
      {"whole clusters, then free space", {}, {}, 5, 3 * kCluster, {5, 6, 7}, true},
      {"runs past the volume end", {}, {}, 39, 5 * kCluster, {39, 40, 41}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Volume v(c.owned, c.zero_tails);
    // Passed by reference as a step allowance; 1000 is ample for these small volumes, and a budget
    // of 0 is tried separately.
    uint64_t budget = 1000;
    const ClusterPlacement p = PlaceDeletedFile(v.owners, c.first, false, c.size, kCluster, v.Probe(), budget);
    EXPECT_EQ(Clusters(p), c.expected);
    EXPECT_EQ(p.guessed, c.guessed);
  }
}

TEST(ClusterPlacement, TwoFilesNeverShareAClusterAndAnOverwrittenFirstClusterIsAGuess) {
  Volume v({}, {8, 12});
  uint64_t budget = 1000;
  const ClusterPlacement later = PlaceDeletedFile(v.owners, 7, false, 2 * kCluster - 5, kCluster, v.Probe(), budget);
  // The newer entry, placed first, left 7 and 8 marked in v.owners, so the older one, needing 4
  // clusters, skips them: 5, 6, 9, then 12 as the next zero tail.
  const ClusterPlacement earlier = PlaceDeletedFile(v.owners, 5, false, 4 * kCluster - 5, kCluster, v.Probe(), budget);
  EXPECT_EQ(Clusters(later), (std::vector<uint64_t>{7, 8}));
  EXPECT_EQ(Clusters(earlier), (std::vector<uint64_t>{5, 6, 9, 12}));
  EXPECT_TRUE(earlier.guessed);
  // With the fourth argument true, even a 100-byte file in one free cluster is marked a guess.
  const ClusterPlacement lost = PlaceDeletedFile(v.owners, 6, true, 100, kCluster, v.Probe(), budget);
  EXPECT_TRUE(lost.guessed);
}

TEST(ClusterPlacement, AnotherEntrysFirstClusterIsTakenOnlyFromAnOlderOne) {
  for (ClaimKind kind : {ClaimKind::kBlocked, ClaimKind::kOlderEntry}) {
    Volume v({}, {7, 8});
    uint64_t budget = 1000;
    // Only cluster 6 is claimed: kBlocked makes the placement skip it (5, 7, 8, ending on zero
    // tail 8), kOlderEntry lets it be taken (5, 6, 7, ending on zero tail 7); both are guesses.
    const ClusterClaim claim = [kind](uint64_t c) { return c == 6 ? kind : ClaimKind::kFree; };
    const ClusterPlacement p = PlaceDeletedFile(v.owners, 5, false, 3 * kCluster - 9, kCluster, v.Probe(), budget, claim);
    EXPECT_EQ(Clusters(p), kind == ClaimKind::kBlocked ? (std::vector<uint64_t>{5, 7, 8}) : (std::vector<uint64_t>{5, 6, 7}));
    EXPECT_TRUE(p.guessed);
  }
}

TEST(ClusterPlacement, AnExhaustedBudgetLeavesOneGuessedRun) {
  Volume v({6, 7, 8, 9, 10, 11, 12, 13}, {});
  // With no budget left the search for free clusters is skipped: one run of the 3 needed clusters
  // from 5 is returned, even over owned 6 and 7.
  uint64_t budget = 0;
  const ClusterPlacement p = PlaceDeletedFile(v.owners, 5, false, 3 * kCluster, kCluster, v.Probe(), budget);
  EXPECT_EQ(Clusters(p), (std::vector<uint64_t>{5, 6, 7}));
  EXPECT_TRUE(p.guessed);
}

TEST(ClusterPlacement, NextFreeCrossesWordsAndStopsAtTheEnd) {
  ClusterOwners owners;
  ASSERT_TRUE(owners.Init(200));
  for (uint64_t c = 2; c < 150; ++c) owners.Set(c);
  uint64_t steps = 0;
  // Clusters 2 to 149 are owned, so the first free one from 0 is 150; steps is updated through the
  // reference.
  EXPECT_EQ(owners.NextFree(0, steps), 150u);
  for (uint64_t c = 150; c < owners.End(); ++c) owners.Set(c);
  // End() is the answer when no free cluster remains from the start onward.
  EXPECT_EQ(owners.NextFree(3, steps), owners.End());
}

// Clusters that may go on a deleted directory: entries, no dot entries.
TEST(FatDirectoryContinuation, TellsDirectoryClustersFromOtherData) {
  std::vector<uint8_t> dir(512, 0);
  const char* names[] = {"\xE5OTES   TXT", "REPORT  DOC"};
  for (int i = 0; i < 2; ++i) {
    // Two 32-byte entries at offsets 0 and 32, each an 11-byte name plus a byte at offset 11; the
    // rest of the cluster stays zero, which FatDirectoryEnds is expected to report.
    std::copy(names[i], names[i] + 11, dir.begin() + 32 * i);
    dir[32 * i + 11] = 0x20;
  }
  EXPECT_TRUE(LooksLikeFatDirectoryCluster(ByteView(dir.data(), dir.size())));
  EXPECT_TRUE(FatDirectoryEnds(ByteView(dir.data(), dir.size())));
  std::vector<uint8_t> dots = dir;
  // Putting dot entries in the first two slots makes the same cluster be rejected.
  std::copy_n(".          ", 11, dots.begin());
  std::copy_n("..         ", 11, dots.begin() + 32);
  EXPECT_FALSE(LooksLikeFatDirectoryCluster(ByteView(dots.data(), dots.size())));
  std::vector<uint8_t> text(512, 'a');
  EXPECT_FALSE(LooksLikeFatDirectoryCluster(ByteView(text.data(), text.size())));
  EXPECT_FALSE(FatDirectoryEnds(ByteView(text.data(), text.size())));
  std::vector<uint8_t> zeros(512, 0);
  // An all-zero cluster holds no entries and is not taken as a directory cluster.
  EXPECT_FALSE(LooksLikeFatDirectoryCluster(ByteView(zeros.data(), zeros.size())));
}

}  // namespace
}  // namespace trovium
