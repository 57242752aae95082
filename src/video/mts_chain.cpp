// Chaining runs of MTS packets into files: a run goes on from another when
// the continuity counter of every tracked PID seen in both takes the next
// value across the gap.

#include <deque>

#include "io/sizes.h"
#include "store/extents.h"
#include "video/movie_match.h"
#include "video/mts_run.h"

namespace trovium {

namespace {

constexpr uint8_t kMtsTypeCode = 88;
constexpr uint64_t kMinFileBytes = 0x100000;  // smaller chains are dropped
// The tracked PIDs whose counters start at 0 in a run that opens a file.
constexpr size_t kOpeningPids = 3;

// A run read back from stored hits may be damaged: one without sectors, or
// past what 64-bit byte counts can address, is not used.
bool Usable(const MtsRun& r) { return r.end_lba > r.start_lba && r.end_lba <= UINT64_MAX / kSectorBytes; }

// `after` goes on from `before`. A PID that one of them never saw says
// nothing (a stream without subtitles has no 0x1200), but at least one PID
// must be seen on both sides: runs with nothing in common are not joined.
bool GoesOn(const MtsRun& before, const MtsRun& after) {
  bool compared = false;
  for (size_t i = 0; i < kMtsTrackedPids.size(); ++i) {
    const uint32_t last = before.last_cc[i], first = after.first_cc[i];
    if (last == kMtsNoCounter || first == kMtsNoCounter) continue;
    if (((last + 1) & 0x0F) != first) return false;
    compared = true;
  }
  return compared;
}

bool OpensStream(const MtsRun& r) {
  for (size_t i = 0; i < kOpeningPids; ++i)
    if (r.first_cc[i] != 0) return false;
  return true;
}

// The file made of a chain, or nothing when it is too small (or its size
// cannot be counted).
bool MakeRecord(const std::deque<MtsRun>& chain, FileRecord& out) {
  std::vector<DataExtent> extents;
  uint64_t sectors = 0;
  for (const MtsRun& r : chain) {
    const uint64_t n = r.end_lba - r.start_lba;
    if (n > UINT64_MAX / kSectorBytes - sectors) return false;
    sectors += n;
    extents.push_back({r.start_lba, n});  // one entry per run, even when two lie end to end
  }
  if (sectors * kSectorBytes <= kMinFileBytes) return false;
  out = FileRecord{};
  out.parent = kMtsTypeCode;
  out.type_code = kMtsTypeCode;
  out.set_state(kStateFile);
  out.data_lba = chain.front().start_lba;
  out.size = sectors * kSectorBytes;
  out.name = RebuiltVideoName(chain.front().start_lba, "mts");
  SetStoredExtents(out, extents);
  return true;
}

}  // namespace

std::vector<FileRecord> ChainMtsRuns(std::vector<MtsRun> runs) {
  std::vector<MtsRun> rest;
  rest.reserve(runs.size());
  for (const MtsRun& r : runs)
    if (Usable(r)) rest.push_back(r);

  std::vector<FileRecord> files;
  while (!rest.empty()) {
    size_t pick = 0;
    while (pick < rest.size() && !OpensStream(rest[pick])) ++pick;
    if (pick == rest.size()) pick = 0;
    std::deque<MtsRun> chain{rest[pick]};
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(pick));

    // Each move starts the walk again from the first run left, so ties go to
    // the run found first.
    bool moved = true;
    while (moved) {
      moved = false;
      for (size_t i = 0; i < rest.size() && !moved; ++i) {
        if (GoesOn(rest[i], chain.front())) {
          chain.push_front(rest[i]);
          moved = true;
        } else if (GoesOn(chain.back(), rest[i])) {
          chain.push_back(rest[i]);
          moved = true;
        }
        if (moved) rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    FileRecord record;
    if (MakeRecord(chain, record)) files.push_back(std::move(record));
  }
  return files;
}

}  // namespace trovium
