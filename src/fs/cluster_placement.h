#pragma once
// Where the data of deleted files lies when their cluster chains are gone
// (FAT and exFAT): each file takes, from its first cluster on, only clusters
// that belong to nothing else, and claims them, so that no two files share a
// cluster. A file whose tail in its last cluster is zero is taken to end
// there, as on media written once. Placements that are not sure are marked.

#include <cstdint>
#include <functional>
#include <vector>

#include "io/sector_source.h"
#include "store/volume_record.h"

namespace trovium {

// One bit a cluster (2 .. cluster_count + 1), set when the cluster belongs to
// something: allocated, read as a directory, another entry's first cluster,
// or given to a file already placed.
class ClusterOwners {
 public:
  // False when the bits cannot be allocated.
  bool Init(uint64_t cluster_count);
  void Set(uint64_t c);
  bool Has(uint64_t c) const;
  // Adds the clusters other owns (of the same volume).
  void Merge(const ClusterOwners& other);
  // The first cluster at or after from that is free, End() when none;
  // steps grows by the 64-cluster words looked at.
  uint64_t NextFree(uint64_t from, uint64_t& steps) const;
  uint64_t End() const { return cluster_count_ + 2; }

 private:
  std::vector<uint64_t> bits_;
  uint64_t cluster_count_ = 0;
};

// A run of clusters: first cluster and count.
struct ClusterRun {
  uint64_t first = 0;
  uint64_t count = 0;
};

struct ClusterPlacement {
  std::vector<ClusterRun> runs;
  bool guessed = false;
};

// Whether the bytes of cluster c from byte `from` to its end are all zero;
// false when they cannot be read.
using ZeroTailProbe = std::function<bool(uint64_t cluster, uint64_t from)>;

// What a free cluster met by a file's walk is to that file.
enum class ClaimKind {
  kFree,        // nobody names it
  kBlocked,     // the first cluster of a deleted entry as new as the file or newer
  kOlderEntry,  // the first cluster of an older deleted entry: taken, as a guess
};
using ClusterClaim = std::function<ClaimKind(uint64_t cluster)>;

// Most further free clusters tried as a file's last one.
inline constexpr uint64_t kMaxTailProbes = 64;

// Places a file of `size` bytes starting at cluster `first` and claims its
// clusters in owners. first_overwritten: the first cluster now belongs to
// something else. tail_zero is required (no placement without it); claim
// (optional) judges each free cluster the walk meets. A walk that went
// around other data and whose last cluster's tail is not zero ends instead
// at the nearest later free cluster whose tail is (kMaxTailProbes tries).
// budget is the steps left for the whole volume; a file placed after it ran
// out stays contiguous and is a guess.
// Sure (not guessed): a one-cluster file whose cluster is its own, or a
// contiguous run from a first cluster of its own, through no other entry's
// first cluster, whose tail is zero or, when the size fills the last
// cluster, which is followed by a cluster that belongs to something else.
ClusterPlacement PlaceDeletedFile(ClusterOwners& owners, uint64_t first, bool first_overwritten, uint64_t size,
                                  uint64_t cluster_bytes, const ZeroTailProbe& tail_zero, uint64_t& budget,
                                  const ClusterClaim& claim = {});

// How a volume's clusters map to sectors.
struct ClusterGeometry {
  uint64_t data_lba = 0;  // sector of cluster 2
  uint64_t sectors_per_cluster = 0;
  uint64_t cluster_bytes() const { return sectors_per_cluster * kSectorBytes; }
};

// Places the deleted files `records` of v (run_info = first cluster), whose
// first clusters owners must not hold: newest (mtime) first, then later first
// clusters first, so that a file written after another does not lose its
// clusters to the earlier one's walk. A walk takes another deleted entry's
// first cluster only when that entry is older (a guess); a file whose first
// cluster a newer one took is a guess. A placement of more than one run
// becomes the record's extent list; a guess sets kFlagGuessedExtents. The
// steps of all files together stay within a few times the cluster count,
// and the tail reads within a fixed number for the volume.
// overwritten(c): cluster c is allocated now or holds a directory.
void PlaceDeletedFiles(VolumeRecord& v, std::vector<uint32_t> records, ClusterOwners& owners,
                       const ClusterGeometry& geo, const ZeroTailProbe& tail_zero,
                       const std::function<bool(uint64_t)>& overwritten);

// Marks the records of more than one cluster guessed: deleted files that
// could not be placed (no memory for the cluster bits, a volume whose
// allocation copy does not cover it) stay contiguous guesses.
void MarkUnplacedGuesses(VolumeRecord& v, const std::vector<uint32_t>& records, uint64_t cluster_bytes);

// A probe reading the tail sectors from source; false when a read fails.
ZeroTailProbe SourceTailProbe(CSectorSource& source, const ClusterGeometry& geo);

}  // namespace trovium
