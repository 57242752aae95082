#include "fs/cluster_placement.h"

#include <algorithm>
#include <bit>
#include <new>
#include <unordered_map>

#include "store/extents.h"

namespace trovium {

namespace {

// Steps allowed for a volume: two for each of its clusters plus a share for
// each file; and tail reads for the whole volume.
constexpr uint64_t kBudgetPerFile = 256;
constexpr uint64_t kMaxTailReads = 1u << 16;

bool Contiguous(const std::vector<uint64_t>& clusters) {
  for (size_t i = 1; i < clusters.size(); ++i)
    if (clusters[i] != clusters[i - 1] + 1) return false;
  return true;
}

void AddCluster(std::vector<ClusterRun>& runs, uint64_t c) {
  if (!runs.empty() && runs.back().first + runs.back().count == c) ++runs.back().count;
  else runs.push_back({c, 1});
}

}  // namespace

bool ClusterOwners::Init(uint64_t cluster_count) {
  cluster_count_ = cluster_count;
  try {
    bits_.assign(static_cast<size_t>((cluster_count + 2 + 63) / 64), 0);
  } catch (const std::bad_alloc&) {
    bits_.clear();
    cluster_count_ = 0;
    return false;
  }
  return true;
}

void ClusterOwners::Set(uint64_t c) {
  if (c < End()) bits_[c / 64] |= uint64_t{1} << (c % 64);
}

bool ClusterOwners::Has(uint64_t c) const { return c >= End() || ((bits_[c / 64] >> (c % 64)) & 1u) != 0; }

void ClusterOwners::Merge(const ClusterOwners& other) {
  for (size_t i = 0; i < bits_.size() && i < other.bits_.size(); ++i) bits_[i] |= other.bits_[i];
}

uint64_t ClusterOwners::NextFree(uint64_t from, uint64_t& steps) const {
  if (from < 2) from = 2;
  if (from >= End()) return End();
  size_t w = static_cast<size_t>(from / 64);
  uint64_t word = ~bits_[w] & (~uint64_t{0} << (from % 64));
  ++steps;
  while (word == 0) {
    if (++w >= bits_.size()) return End();
    word = ~bits_[w];
    ++steps;
  }
  const uint64_t c = uint64_t{w} * 64 + static_cast<uint64_t>(std::countr_zero(word));
  return c < End() ? c : End();
}

ClusterPlacement PlaceDeletedFile(ClusterOwners& owners, uint64_t first, bool first_overwritten, uint64_t size,
                                  uint64_t cluster_bytes, const ZeroTailProbe& tail_zero, uint64_t& budget,
                                  const ClusterClaim& claim) {
  ClusterPlacement p;
  const uint64_t end = owners.End();
  if (first < 2 || first >= end || cluster_bytes == 0 || size == 0 || !tail_zero) return p;
  const uint64_t need = size / cluster_bytes + (size % cluster_bytes != 0);
  const uint64_t want = std::min(need, end - first);
  owners.Set(first);
  if (size <= cluster_bytes) {
    p.runs.push_back({first, 1});
    p.guessed = first_overwritten;
    return p;
  }
  // The walk: free clusters only, from the first one on.
  std::vector<uint64_t> taken{first};
  uint64_t steps = 0;
  bool took_other = false;
  for (uint64_t c = first + 1; taken.size() < want && steps <= budget; ++c) {
    c = owners.NextFree(c, steps);
    if (c >= end) break;
    const ClaimKind kind = claim ? claim(c) : ClaimKind::kFree;
    if (kind == ClaimKind::kBlocked) continue;
    took_other = took_other || kind == ClaimKind::kOlderEntry;
    taken.push_back(c);
  }
  const uint64_t tail = size % cluster_bytes;
  bool sure = false;
  if (taken.size() == need && steps <= budget) {
    const bool contiguous = Contiguous(taken);
    const bool own_run = contiguous && !first_overwritten && !took_other;
    if (tail != 0) {
      if (tail_zero(taken.back(), tail)) {
        sure = own_run;
      } else if (!contiguous) {
        // A walk that already went around other data did not end here: the
        // nearest later free cluster whose tail is zero ends it. A run in one
        // piece stays as it is: media written more than once leave old bytes
        // in tails, and one piece is the likelier guess.
        uint64_t x = taken.back() + 1;
        for (uint64_t probe = 0; probe < kMaxTailProbes && steps <= budget; ++probe, ++x) {
          x = owners.NextFree(x, steps);
          if (x >= end) break;
          if (claim && claim(x) == ClaimKind::kBlocked) continue;
          if (tail_zero(x, tail)) {
            taken.back() = x;
            break;
          }
        }
      }
    } else {
      sure = own_run && owners.Has(taken.back() + 1);
    }
    for (uint64_t c : taken) {
      owners.Set(c);
      AddCluster(p.runs, c);
    }
  } else {
    // The walk found too few clusters or ran out of steps: the file is taken
    // as it would have been written on an empty volume, in one run.
    p.runs.push_back({first, want});
  }
  budget -= std::min(steps, budget);
  p.guessed = !sure;
  return p;
}

void PlaceDeletedFiles(VolumeRecord& v, std::vector<uint32_t> records, ClusterOwners& owners,
                       const ClusterGeometry& geo, const ZeroTailProbe& tail_zero,
                       const std::function<bool(uint64_t)>& overwritten) {
  const uint64_t cluster_bytes = geo.cluster_bytes();
  if (cluster_bytes == 0) return;
  // Newest first: a file written later took the clusters an older deleted
  // entry still names. Then later first clusters first.
  std::sort(records.begin(), records.end(), [&](uint32_t a, uint32_t b) {
    const FileRecord& ra = *GetRecord(v, a);
    const FileRecord& rb = *GetRecord(v, b);
    if (ra.mtime != rb.mtime) return ra.mtime > rb.mtime;
    return ra.run_info != rb.run_info ? ra.run_info > rb.run_info : a < b;
  });
  // The newest time of the deleted entries naming each first cluster.
  std::unordered_map<uint64_t, PackedTime> firsts;
  firsts.reserve(records.size());
  for (uint32_t index : records) {
    const FileRecord& r = *GetRecord(v, index);
    auto [it, added] = firsts.emplace(r.run_info, r.mtime);
    if (!added) it->second = std::max(it->second, r.mtime);
  }
  uint64_t budget = 2 * owners.End() + kBudgetPerFile * records.size();
  uint64_t reads_left = kMaxTailReads;
  const ZeroTailProbe counted = [&](uint64_t c, uint64_t from) {
    if (reads_left == 0 || !tail_zero) return false;
    --reads_left;
    return tail_zero(c, from);
  };
  std::vector<DataExtent> extents;
  for (uint32_t index : records) {
    FileRecord* r = GetRecord(v, index);
    const uint64_t first = r->run_info;
    r->flags &= static_cast<uint16_t>(~kFlagGuessedExtents);
    // Another deleted entry's first cluster is taken only from an older one.
    const PackedTime mtime = r->mtime;
    const ClusterClaim claim = [&](uint64_t c) {
      auto it = firsts.find(c);
      if (it == firsts.end()) return ClaimKind::kFree;
      return it->second < mtime ? ClaimKind::kOlderEntry : ClaimKind::kBlocked;
    };
    const bool lost_first = owners.Has(first) || (overwritten && overwritten(first));
    const ClusterPlacement p =
        PlaceDeletedFile(owners, first, lost_first, r->size, cluster_bytes, counted, budget, claim);
    if (p.guessed) r->flags |= kFlagGuessedExtents;
    if (p.runs.size() < 2) continue;
    extents.clear();
    uint64_t left = (r->size + kSectorBytes - 1) / kSectorBytes;
    for (const ClusterRun& run : p.runs) {
      const uint64_t sectors = std::min(left, run.count * geo.sectors_per_cluster);
      if (sectors == 0) break;
      AppendExtent(extents, geo.data_lba + (run.first - 2) * geo.sectors_per_cluster, sectors);
      left -= sectors;
    }
    SetStoredExtents(*r, extents);
  }
}

void MarkUnplacedGuesses(VolumeRecord& v, const std::vector<uint32_t>& records, uint64_t cluster_bytes) {
  for (uint32_t index : records)
    if (FileRecord* r = GetRecord(v, index); r && r->size > cluster_bytes) r->flags |= kFlagGuessedExtents;
}

ZeroTailProbe SourceTailProbe(CSectorSource& source, const ClusterGeometry& geo) {
  return [&source, geo](uint64_t cluster, uint64_t from) {
    const uint64_t cluster_bytes = geo.cluster_bytes();
    if (cluster < 2 || from >= cluster_bytes) return true;
    const uint64_t first_sector = from / kSectorBytes;
    const uint64_t sectors = geo.sectors_per_cluster - first_sector;
    std::vector<uint8_t> bytes;
    try {
      bytes.assign(static_cast<size_t>(sectors * kSectorBytes), 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    const uint64_t lba = geo.data_lba + (cluster - 2) * geo.sectors_per_cluster + first_sector;
    if (!ReadSectors(static_cast<uint32_t>(sectors), source, bytes.data(), lba)) return false;
    const size_t skip = static_cast<size_t>(from % kSectorBytes);
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end(), [](uint8_t b) { return b == 0; });
  };
}

}  // namespace trovium
