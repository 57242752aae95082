// Laying a movie header's sample offsets over sample positions found on the
// device. Positions are kept as signed 64-bit values so that a displacement
// carried back from a later sample can be seen to fall before the device
// instead of wrapping round to a huge position.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "video/movie_match.h"

namespace trovium {
namespace {

constexpr int64_t kSector = 512;
constexpr size_t kMinSamples = 8;         // shorter tables leave no room for an anchor
constexpr size_t kAnchorFollowers = 3;    // samples that must follow an anchor at its displacement
constexpr int kMaxMissesInRun = 14;       // a longer gap ends a run of placed samples
constexpr int kMaxAnchorFailures = 50;    // anchors missed in a row before the list is given up
constexpr size_t kMaxFirstPlaced = 50;    // a match starting later is taken for a chance one
constexpr int64_t kUnplaced = -1;
constexpr size_t kNone = SIZE_MAX;

// pos + (to − from), or nothing when it lies before the device or past the
// 64-bit range. `from` and `to` are both non-negative, so their difference fits.
std::optional<int64_t> Carry(int64_t pos, int64_t from, int64_t to) {
  int64_t out = 0;
  if (__builtin_add_overflow(pos, to - from, &out) || out < 0) return std::nullopt;
  return out;
}

// Index of `value` in the sorted list at or after `from`, searching forward
// only; kNone when absent.
size_t FindFrom(std::span<const uint64_t> disk, size_t from, int64_t value) {
  if (value < 0 || from >= disk.size()) return kNone;
  const auto it = std::lower_bound(disk.begin() + static_cast<ptrdiff_t>(from), disk.end(),
                                   static_cast<uint64_t>(value));
  if (it == disk.end() || *it != static_cast<uint64_t>(value)) return kNone;
  return static_cast<size_t>(it - disk.begin());
}

// The first list entry that can stand for sample `a`: it has the sample's
// offset within a sector, and the next three samples are found after it at
// the same displacement. Needs a + 3 < u.size().
size_t FindAnchor(const std::vector<int64_t>& u, std::span<const uint64_t> disk, size_t a) {
  const int64_t in_sector = u[a] % kSector;
  for (size_t j = 0; j < disk.size(); ++j) {
    if (disk[j] > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) break;
    const int64_t base = static_cast<int64_t>(disk[j]);
    if (base % kSector != in_sector) continue;
    size_t at = j;
    for (size_t k = 1; k <= kAnchorFollowers && at != kNone; ++k) {
      const std::optional<int64_t> want = Carry(base, u[a], u[a + k]);
      at = want ? FindFrom(disk, at + 1, *want) : kNone;
    }
    if (at != kNone) return j;
  }
  return kNone;
}

}  // namespace

std::optional<std::vector<uint64_t>> PlaceMovieSamples(std::span<const uint64_t> movie,
                                                       std::span<const uint64_t> disk) {
  const size_t n = movie.size();
  if (n < kMinSamples) return std::nullopt;
  std::vector<int64_t> u(n);
  for (size_t i = 0; i < n; ++i) {
    // No file reaches 2^63 bytes: such an offset comes from a damaged table.
    if (movie[i] > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    u[i] = static_cast<int64_t>(movie[i]);
  }
  std::vector<int64_t> p(n, kUnplaced);

  // Anchor, then follow the samples at the anchor's displacement until the
  // list runs dry; start again after the last one placed.
  size_t a = 1;
  int failures = 0;
  while (a + 6 < n) {
    const size_t j = FindAnchor(u, disk, a);
    if (j == kNone) {
      if (++failures > kMaxAnchorFailures) return std::nullopt;
      a += 3;
      continue;
    }
    failures = 0;
    p[a] = static_cast<int64_t>(disk[j]);
    size_t last = a;
    size_t cursor = j;
    int misses = 0;
    for (size_t k = a + 1; k < n; ++k) {
      const std::optional<int64_t> want = Carry(p[last], u[last], u[k]);
      const size_t at = want ? FindFrom(disk, cursor + 1, *want) : kNone;
      if (at != kNone) {
        p[k] = *want;
        last = k;
        cursor = at;
        misses = 0;
      } else if (++misses > kMaxMissesInRun) {
        break;
      }
    }
    a = last + 1;
  }

  size_t first = kNone;
  size_t last = kNone;
  size_t placed = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == kUnplaced) continue;
    if (first == kNone) first = i;
    last = i;
    ++placed;
  }
  if (placed < n / 4 || first > kMaxFirstPlaced) return std::nullopt;

  // Samples before the first and after the last placed one share its
  // displacement; a gap takes the displacement of the sample before it.
  for (size_t i = 0; i < first; ++i) {
    const std::optional<int64_t> at = Carry(p[first], u[first], u[i]);
    if (!at) return std::nullopt;
    p[i] = *at;
  }
  for (size_t i = last + 1; i < n; ++i) {
    const std::optional<int64_t> at = Carry(p[last], u[last], u[i]);
    if (!at) return std::nullopt;
    p[i] = *at;
  }
  for (size_t i = 1; i < n; ++i) {
    if (p[i] != kUnplaced) continue;
    const std::optional<int64_t> at = Carry(p[i - 1], u[i - 1], u[i]);
    if (!at) return std::nullopt;
    p[i] = *at;
  }
  return std::vector<uint64_t>(p.begin(), p.end());
}

}  // namespace trovium
