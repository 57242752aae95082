/*
 * Moves the boundary between two neighbouring extents of a recovered movie to the sector where its
 * video samples read with the fewest faults. PiecesOf turns the extents into file-offset ranges,
 * each with a displacement to device bytes. At each boundary between non-hole pieces whose
 * displacements differ, the samples around it are read once under each piece's mapping, and every
 * sector-aligned candidate cut is scored with SampleDamage. The best candidate moves the boundary,
 * and the pieces are then turned back into extents. sample_offsets must be sorted, since the
 * window is found by binary search.
 */
#include "video/movie_cuts.h"

#include <algorithm>

namespace trovium {
namespace {

constexpr uint64_t kSector = 512;
constexpr uint64_t kLargestCluster = 1u << 20;
constexpr uint64_t kLargestGap = 16u << 20;  // bytes around a cut worth reading
constexpr size_t kSamplesAround = 8;

// File offset ranges of the extents, end to end.
struct Piece {
  uint64_t file_start = 0;
  uint64_t file_end = 0;
  int64_t displacement = 0;  // device byte = file offset + displacement
  bool hole = false;
};

// Example: extents (lba 100, 8 sectors) and (lba 500, 4 sectors) give file ranges 0–4096 and
// 4096–6144, with displacements 51200 and 251904.
std::vector<Piece> PiecesOf(const std::vector<DataExtent>& extents) {
  std::vector<Piece> pieces;
  uint64_t at = 0;
  for (const DataExtent& e : extents) {
    Piece p;
    p.file_start = at;
    p.file_end = at + e.sector_count * kSector;
    p.hole = e.is_hole();
    p.displacement = static_cast<int64_t>(e.start_lba * kSector) - static_cast<int64_t>(at);
    pieces.push_back(p);
    at = p.file_end;
  }
  return pieces;
}

// Lowest set bit by two's complement, e.g. 0x30000 gives 0x10000.
uint64_t LargestPowerOfTwoDividing(uint64_t v) { return v == 0 ? kLargestCluster : (v & (~v + 1)); }

}  // namespace

// Walks units, each prefixed by a 4-byte big-endian length, and counts the byte triples 00 00 0x
// with x at most 2 inside them. A zero or overlong length, or bytes left over at the end, adds
// 1000.
uint64_t SampleDamage(const uint8_t* sample, uint64_t size) {
  uint64_t damage = 0;
  uint64_t at = 0;
  while (at + 4 <= size) {
    const uint64_t length = (uint64_t{sample[at]} << 24) | (uint64_t{sample[at + 1]} << 16) |
                            (uint64_t{sample[at + 2]} << 8) | sample[at + 3];
    if (length == 0 || length > size - at - 4) return damage + 1000;
    const uint8_t* unit = sample + at + 4;
    for (uint64_t k = 0; k + 2 < length; ++k)
      if (unit[k] == 0 && unit[k + 1] == 0 && unit[k + 2] <= 2) ++damage;
    at += 4 + length;
  }
  return at == size ? damage : damage + 1000;
}

std::vector<DataExtent> RefineMovieCuts(const MoovRecord& moov, std::vector<DataExtent> extents,
                                        const DeviceByteReader& read) {
  const std::vector<uint64_t>& u = moov.sample_offsets;
  const std::vector<uint32_t>& sizes = moov.sample_sizes;
  if (u.size() != sizes.size() || extents.size() < 2 || !read) return extents;
  std::vector<Piece> pieces = PiecesOf(extents);
  for (size_t k = 0; k + 1 < pieces.size(); ++k) {
    Piece& a = pieces[k];
    Piece& b = pieces[k + 1];
    // Equal displacements mean the two pieces continue each other on the device, so there is no
    // cut to place.
    if (a.hole || b.hole || a.displacement == b.displacement) continue;
    const uint64_t cut = a.file_end;
    // The samples around the cut: matching may see a change of piece a few
    // samples late or early when the samples at the cut are not all listed.
    auto next = std::lower_bound(u.begin(), u.end(), cut);
    if (next == u.begin()) continue;
    // at is the last sample that starts before the cut; up to eight samples on either side of it
    // form the window.
    const size_t at = static_cast<size_t>(next - u.begin()) - 1;
    const size_t first_sample = at >= kSamplesAround ? at - kSamplesAround : 0;
    const size_t last_sample = std::min(u.size() - 1, at + kSamplesAround);
    // Samples are read only inside the two pieces, each whole.
    size_t lo_i = first_sample, hi_i = last_sample;
    while (lo_i <= hi_i && u[lo_i] < a.file_start) ++lo_i;
    while (hi_i > lo_i && u[hi_i] + sizes[hi_i] > b.file_end) --hi_i;
    // At least two samples must remain, and the first must start before the cut.
    if (lo_i >= hi_i || u[lo_i] + 1 > cut) continue;
    const uint64_t lo = u[lo_i];
    const uint64_t hi = u[hi_i] + sizes[hi_i];
    if (hi <= lo || hi - lo > kLargestGap) continue;
    const int64_t at_a = static_cast<int64_t>(lo) + a.displacement;
    const int64_t at_b = static_cast<int64_t>(lo) + b.displacement;
    if (at_a < 0 || at_b < 0) continue;
    const uint64_t span = hi - lo;
    std::vector<uint8_t> from_a(span), from_b(span);
    // The same file range is read twice: once as if it all lay in a, once as if it all lay in b.
    if (!read(static_cast<uint64_t>(at_a), span, from_a.data()) ||
        !read(static_cast<uint64_t>(at_b), span, from_b.data()))
      continue;
    // Each sample read wholly from one piece, once.
    std::vector<uint64_t> damage_a, damage_b;
    for (size_t j = lo_i; j <= hi_i; ++j) {
      const uint64_t off = u[j] - lo;
      damage_a.push_back(SampleDamage(from_a.data() + off, sizes[j]));
      damage_b.push_back(SampleDamage(from_b.data() + off, sizes[j]));
    }
    const uint64_t gap = static_cast<uint64_t>(std::abs(b.displacement - a.displacement));
    // e.g. a displacement difference of 0x30000 gives 64 KiB clusters.
    const uint64_t cluster = std::min(LargestPowerOfTwoDividing(gap), kLargestCluster);
    std::vector<uint8_t> joined;
    uint64_t best = cut, best_damage = UINT64_MAX;
    bool best_on_cluster = false;
    // Candidates are the sector boundaries after lo that leave each piece at least one sector; lo
    // 1000 gives 1024 as the first.
    const uint64_t first = std::max(lo / kSector + 1, a.file_start / kSector + 1) * kSector;
    const uint64_t last = std::min(hi, b.file_end - kSector) / kSector * kSector;
    for (uint64_t c = first; c <= last; c += kSector) {
      uint64_t damage = 0;
      for (size_t j = lo_i; j <= hi_i; ++j) {
        const uint64_t start = u[j], end = u[j] + sizes[j];
        if (end <= c) {
          damage += damage_a[j - lo_i];
        } else if (start >= c) {
          damage += damage_b[j - lo_i];
        } else {
          // A sample straddling c takes its first split bytes from a and the rest from b, and is
          // then scored whole.
          const uint64_t off = start - lo, split = c - start;
          joined.assign(from_a.begin() + static_cast<int64_t>(off),
                        from_a.begin() + static_cast<int64_t>(off + split));
          joined.insert(joined.end(), from_b.begin() + static_cast<int64_t>(off + split),
                        from_b.begin() + static_cast<int64_t>(off + sizes[j]));
          damage += SampleDamage(joined.data(), sizes[j]);
        }
      }
      const bool on_cluster = c % cluster == 0;
      // Fewer faults first; among equals, a cut on a cluster boundary of the
      // size the two pieces' distance allows, then the cut matching placed.
      if (damage < best_damage || (damage == best_damage && on_cluster && !best_on_cluster)) {
        best = c;
        best_damage = damage;
        best_on_cluster = on_cluster;
      }
    }
    if (best_damage == UINT64_MAX || best == cut) continue;
    a.file_end = best;
    b.file_start = best;
  }
  std::vector<DataExtent> refined;
  for (const Piece& p : pieces) {
    // Pieces emptied by a moved cut are dropped. The others keep their displacement, so their
    // start sector follows from the new file start.
    const uint64_t sectors = (p.file_end - p.file_start) / kSector;
    if (sectors == 0) continue;
    if (p.hole) {
      refined.push_back({kHoleLba, sectors});
      continue;
    }
    const uint64_t lba = static_cast<uint64_t>(static_cast<int64_t>(p.file_start) + p.displacement) / kSector;
    AppendExtent(refined, lba, sectors);
  }
  return refined;
}

}  // namespace trovium
