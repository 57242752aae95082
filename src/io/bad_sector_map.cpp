/*
 * Keeps merged sector ranges, both in sorted vectors (AddMergedRange) and in per-path
 * BadSectorMaps keyed first → end under a mutex. BadSectorsOf hands out one map per path for the
 * whole process and creates it on first request. ForgetBadSectors empties the maps in place, so
 * references already handed out stay usable.
 */
#include "io/bad_sector_map.h"

#include <algorithm>
#include <memory>

namespace trovium {

void AddMergedRange(std::vector<SectorRange>& ranges, uint64_t first, uint64_t count) {
  if (count == 0) return;
  uint64_t end = first + count;
  // This finds the first range whose end reaches first, the earliest one that overlaps or touches
  // the new range.
  auto it = std::lower_bound(ranges.begin(), ranges.end(), first,
                             [](const SectorRange& r, uint64_t at) { return r.end() < at; });
  auto last = it;
  // Ranges that start at or before the new end are absorbed, including touching ones. For example,
  // adding [5,8) to [0,5) gives [0,8).
  while (last != ranges.end() && last->first <= end) {
    first = std::min(first, last->first);
    end = std::max(end, last->end());
    ++last;
  }
  it = ranges.erase(it, last);
  ranges.insert(it, SectorRange{first, end - first});
}

uint64_t SectorsIn(const std::vector<SectorRange>& ranges) {
  uint64_t total = 0;
  for (const SectorRange& r : ranges) total += r.count;
  return total;
}

void BadSectorMap::Add(uint64_t first, uint64_t count) {
  if (count == 0) return;
  uint64_t end = first + count;
  std::lock_guard<std::mutex> guard(lock_);
  // upper_bound gives the first range starting after first. The range before it joins the merge
  // when its end reaches first.
  auto it = ranges_.upper_bound(first);
  if (it != ranges_.begin()) {
    auto prev = std::prev(it);
    if (prev->second >= first) it = prev;
  }
  while (it != ranges_.end() && it->first <= end) {
    first = std::min(first, it->first);
    end = std::max(end, it->second);
    it = ranges_.erase(it);
  }
  ranges_.emplace(first, end);
}

std::vector<SectorRange> BadSectorMap::BadWithin(uint64_t first, uint64_t count) const {
  std::vector<SectorRange> out;
  if (count == 0) return out;
  const uint64_t end = first + count;
  std::lock_guard<std::mutex> guard(lock_);
  auto it = ranges_.upper_bound(first);
  // Stepping back one catches a range that starts before first but reaches into the window. If it
  // does not reach, a < b filters it out.
  if (it != ranges_.begin()) --it;
  for (; it != ranges_.end() && it->first < end; ++it) {
    uint64_t a = std::max(first, it->first);
    uint64_t b = std::min(end, it->second);
    if (a < b) out.push_back({a, b - a});
  }
  return out;
}

std::vector<SectorRange> BadSectorMap::Ranges() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<SectorRange> out;
  for (const auto& [first, end] : ranges_) out.push_back({first, end - first});
  return out;
}

uint64_t BadSectorMap::SectorCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  uint64_t total = 0;
  for (const auto& [first, end] : ranges_) total += end - first;
  return total;
}

void BadSectorMap::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  ranges_.clear();
}

namespace {

std::mutex& MapsLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, std::unique_ptr<BadSectorMap>>& Maps() {
  static std::map<std::string, std::unique_ptr<BadSectorMap>> maps;
  return maps;
}

}  // namespace

BadSectorMap& BadSectorsOf(const std::string& path) {
  std::lock_guard<std::mutex> guard(MapsLock());
  // operator[] creates the empty slot. Since each map lives behind a unique_ptr, its address stays
  // fixed as more paths are added.
  auto& slot = Maps()[path];
  if (!slot) slot = std::make_unique<BadSectorMap>();
  return *slot;
}

void ForgetBadSectors() {
  // Maps are cleared, not destroyed: a reader may hold a reference.
  std::lock_guard<std::mutex> guard(MapsLock());
  for (auto& [path, map] : Maps()) map->Clear();
}

}  // namespace trovium
