#pragma once
// The sectors found unreadable in this run, per device or image. Once a sector
// is in the map it is never asked of the device again: a read that covers it
// gets zeros there at once. Ranges are kept merged; every call is thread-safe.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace trovium {

// A run of sectors [first, first + count).
struct SectorRange {
  uint64_t first = 0;
  uint64_t count = 0;
  uint64_t end() const { return first + count; }
  bool operator==(const SectorRange&) const = default;
};

// Adds [first, first + count) to a sorted list of merged ranges, merging it
// with the ranges it overlaps or touches.
void AddMergedRange(std::vector<SectorRange>& ranges, uint64_t first, uint64_t count);

// Total sectors of a list of disjoint ranges.
uint64_t SectorsIn(const std::vector<SectorRange>& ranges);

class BadSectorMap {
 public:
  void Add(uint64_t first, uint64_t count);
  // The known-bad parts of [first, first + count), in order, cut to it.
  std::vector<SectorRange> BadWithin(uint64_t first, uint64_t count) const;
  std::vector<SectorRange> Ranges() const;
  uint64_t SectorCount() const;
  void Clear();

 private:
  mutable std::mutex lock_;
  std::map<uint64_t, uint64_t> ranges_;  // first -> end, disjoint and not touching
};

// The map of the device or image at `path` (the path it was opened by),
// process-wide for the run. Its sectors count from the start of the device.
BadSectorMap& BadSectorsOf(const std::string& path);

// A device's map as a view sees it whose sector 0 is sector `shift` of the
// device: sectors in and out count from the view's start, what is added goes
// into the device's own map. Sectors before the view are never listed, and
// sectors whose device number would pass 2^64 (no read reaches them) are
// neither kept nor known.
class ShiftedBadSectors {
 public:
  ShiftedBadSectors(BadSectorMap& map, uint64_t shift) : map_(map), shift_(shift) {}
  void Add(uint64_t first, uint64_t count) const {
    if (first <= UINT64_MAX - shift_) map_.Add(first + shift_, count);
  }
  std::vector<SectorRange> BadWithin(uint64_t first, uint64_t count) const {
    if (first > UINT64_MAX - shift_) return {};
    std::vector<SectorRange> bad = map_.BadWithin(first + shift_, count);
    for (SectorRange& r : bad) r.first -= shift_;
    return bad;
  }

 private:
  BadSectorMap& map_;
  uint64_t shift_;
};

// Forgets every map (a new run on the same sources, and tests).
void ForgetBadSectors();

}  // namespace trovium
