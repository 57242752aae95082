#include "io/exact_read.h"

#include <algorithm>
#include <cstring>

#include "platform/source_file.h"

namespace trovium {
namespace {

constexpr uint64_t kMaxGallopSectors = 4096;  // successful trimming reads grow up to 2 MiB

// The reading of one request: dest holds the sectors from `base` on.
struct Request {
  CSectorSource& source;
  uint8_t* dest;
  uint64_t base;
  ShiftedBadSectors map;
  std::vector<SectorRange> bad;  // unreadable sectors of this request, merged
  bool reopened = false;
  // Sectors the source reads or fails as a whole (platform::ReadUnitBytes):
  // splitting a failed read finer than one unit only asks the device again.
  uint64_t unit = UnitSectors();

  static uint64_t UnitSectors() { return std::max<uint64_t>(1, platform::ReadUnitBytes() / kSectorBytes); }
  uint8_t* At(uint64_t lba) const { return dest + (lba - base) * kSectorBytes; }
  // Units lie on the device: in a view that starts inside one, the view's
  // first unit is cut at LBA 0. UnitOf and UnitFirst count units from the
  // device's start (UnitFirst of a unit past the view's start only).
  uint64_t UnitOf(uint64_t lba) const { return (lba + source.viewStart) / unit; }
  uint64_t UnitFirst(uint64_t unit_index) const { return unit_index * unit - source.viewStart; }
  uint64_t UnitStart(uint64_t lba) const {
    const uint64_t device_first = UnitOf(lba) * unit;
    return device_first > source.viewStart ? device_first - source.viewStart : 0;
  }
  uint64_t NextUnitStart(uint64_t lba) const { return UnitFirst(UnitOf(lba) + 1); }
  bool SameUnit(uint64_t a, uint64_t b) const { return UnitOf(a) == UnitOf(b); }
  // A unit boundary inside (first, last], near `near`: where a range that
  // spans more than one unit is split. first and last lie in different units.
  uint64_t SplitPoint(uint64_t first, uint64_t last, uint64_t near) const {
    uint64_t at = UnitStart(near);
    if (at <= first) at = NextUnitStart(first);
    if (at > last) at = UnitStart(last);
    return at;
  }

  void MarkBad(uint64_t first, uint64_t count) {
    if (count == 0) return;
    std::memset(At(first), 0, static_cast<size_t>(count * kSectorBytes));
    AddMergedRange(bad, first, count);
    map.Add(first, count);
  }

  // Sectors the map knows unreadable: left zero, listed, not read.
  void KnownBad(const SectorRange& range) {
    std::memset(At(range.first), 0, static_cast<size_t>(range.count * kSectorBytes));
    AddMergedRange(bad, range.first, range.count);
  }

  // One device read. After the first failure of the request the handle is
  // opened afresh once (a handle can go stale); the failed read itself is not
  // repeated, its halves are read instead.
  bool Read(uint64_t lba, uint64_t count, uint64_t* good) { return ReadInto(lba, count, At(lba), good); }

  // One sector anywhere on the source, outside dest too; the result only.
  bool Probe(uint64_t lba) {
    uint8_t sector[kSectorBytes];
    return ReadInto(lba, 1, sector, nullptr);
  }

  bool ReadInto(uint64_t lba, uint64_t count, uint8_t* out, uint64_t* good) {
    const bool ok = ReadSectorsOnce(source, lba, count, out, good);
    if (!ok && !reopened) {
      reopened = true;
      ReopenSource(source);
    }
    return ok;
  }
};

void ReadOrSplit(Request& r, uint64_t lba, uint64_t count);

// [lba, lba + count) failed as one read: each half is read, and split again
// while it fails, down to single read units.
void Bisect(Request& r, uint64_t lba, uint64_t count) {
  const uint64_t last = lba + count - 1;
  if (r.SameUnit(lba, last)) {
    r.MarkBad(lba, count);
    return;
  }
  const uint64_t mid = r.SplitPoint(lba, last, lba + count / 2);
  ReadOrSplit(r, lba, mid - lba);
  ReadOrSplit(r, mid, lba + count - mid);
}

void ReadOrSplit(Request& r, uint64_t lba, uint64_t count) {
  if (count == 0) return;
  uint64_t good = 0;
  if (r.Read(lba, count, &good)) return;
  Bisect(r, lba + good, count - good);  // the readable prefix is in dest already
}

// Reads [lba, lba + count) around the sectors known unreadable; those are
// listed and left zero. split: a failing part is split down to sectors;
// otherwise it only makes the result false.
bool ReadAroundKnown(Request& r, uint64_t lba, uint64_t count, bool split) {
  const std::vector<SectorRange> known = r.map.BadWithin(lba, count);
  bool ok = true;
  uint64_t at = lba;
  const uint64_t end = lba + count;
  for (size_t i = 0; i <= known.size(); ++i) {
    const uint64_t stop = i < known.size() ? known[i].first : end;
    if (stop > at) {
      if (split) ReadOrSplit(r, at, stop - at);
      else if (!r.Read(at, stop - at, nullptr)) ok = false;
    }
    if (i < known.size()) {
      r.KnownBad(known[i]);
      at = known[i].end();
    }
  }
  return ok;
}

// The first unreadable sector of [a, b) (b when there is none), every sector
// before it read: reads grow while they succeed, and a failing one is halved
// until the sector is pinned.
uint64_t TrimForward(Request& r, uint64_t a, uint64_t b) {
  uint64_t pos = a;
  uint64_t step = 1;
  while (pos < b) {
    uint64_t n = std::min(step, b - pos);
    uint64_t good = 0;
    if (r.Read(pos, n, &good)) {
      pos += n;
      step = std::min(step * 2, kMaxGallopSectors);
      continue;
    }
    pos += good;
    uint64_t window = n - good;  // holds the first failure
    while (!r.SameUnit(pos, pos + window - 1)) {
      const uint64_t half = r.SplitPoint(pos, pos + window - 1, pos + window / 2) - pos;
      good = 0;
      if (r.Read(pos, half, &good)) {
        pos += half;
        window -= half;
      } else {
        pos += good;
        window = half - good;
      }
    }
    return pos;
  }
  return b;
}

// The last unreadable sector of [f, b), f being unreadable, every sector
// after it read: TrimForward from the far side.
uint64_t TrimBackward(Request& r, uint64_t f, uint64_t b) {
  uint64_t end = b;
  uint64_t step = 1;
  while (!r.SameUnit(f, end - 1)) {
    // f's unit is unreadable as a whole: no read reaches into it.
    const uint64_t n = std::min(step, end - r.NextUnitStart(f));
    uint64_t good = 0;
    if (r.Read(end - n, n, &good)) {
      end -= n;
      step = std::min(step * 2, kMaxGallopSectors);
      continue;
    }
    uint64_t lo = end - n + good;  // [lo, end) holds the last failure
    while (!r.SameUnit(lo, end - 1)) {
      const uint64_t half = end - r.SplitPoint(lo, end - 1, end - (end - lo) / 2);
      good = 0;
      if (r.Read(end - half, half, &good)) {
        end -= half;
      } else {
        lo = end - half + good;
      }
    }
    return end - 1;
  }
  return end - 1;
}

// Single-sector probes from an unreadable sector `from` towards `to`
// (exclusive, either direction), at doubling distance, then halving between
// the last failing and the first readable probe: the first readable sector
// of the stretch that starts at `from`, or `to` when every probe failed.
// Sectors between failing probes are taken as part of the stretch.
uint64_t StretchEdge(Request& r, uint64_t from, uint64_t to) {
  const bool up = to > from;
  const uint64_t span = up ? to - from : from - to;  // sectors from `from` to `to`, `to` excluded
  auto at = [&](uint64_t d) { return up ? from + d : from - d; };
  uint64_t bad = 0;       // distance of the last failing probe
  uint64_t good = span;   // distance of the first readable probe
  // A probe in the unit of a failed or a readable probe, or on a sector known
  // unreadable (the far end of the stretch), needs no read.
  auto readable = [&](uint64_t d) {
    if (r.SameUnit(at(d), at(bad)) || !r.map.BadWithin(at(d), 1).empty()) return false;
    if (good < span && r.SameUnit(at(d), at(good))) return true;
    return r.Read(at(d), 1, nullptr);
  };
  for (uint64_t d = 1; d < span; d *= 2) {
    if (readable(d)) {
      good = d;
      break;
    }
    bad = d;
  }
  if (good == span && bad != span - 1 && span > 1) {
    if (readable(span - 1)) good = span - 1;
    else bad = span - 1;
  }
  if (good == span) return to;
  while (good - bad > 1) {
    const uint64_t mid = bad + (good - bad) / 2;
    if (readable(mid)) good = mid;
    else bad = mid;
  }
  return at(good);
}

// A skipped area with no known-bad sector inside: trimmed from both sides,
// and the stretch between its outermost unreadable sectors read exactly.
// front/back_continues: the pass failed right before/after the area too, so
// an unreadable end of the area is the inside of a larger unreadable stretch,
// taken as unreadable up to its trimmed edge without reading its inside. A
// stretch longer than kExactStretchSectors is probed from both of its ends
// instead of split sector by sector.
void TrimArea(Request& r, uint64_t a, uint64_t b, bool front_continues, bool back_continues) {
  if (a >= b) return;
  if (front_continues && back_continues) {
    // The sector before the area known unreadable stands for a read of a.
    const bool before_bad = a > 0 && !r.map.BadWithin(a - 1, 1).empty();
    if ((before_bad || !r.Read(a, 1, nullptr)) && !r.Read(b - 1, 1, nullptr)) {
      r.MarkBad(a, b - a);  // skipped over from end to end, unreadable at both
      return;
    }
  }
  const uint64_t first_bad = TrimForward(r, a, b);
  if (first_bad == b) return;
  const uint64_t last_bad = TrimBackward(r, first_bad, b);
  const uint64_t stretch = last_bad - first_bad + 1;
  if ((first_bad == a && front_continues) || (last_bad == b - 1 && back_continues)) {
    r.MarkBad(first_bad, stretch);
    return;
  }
  // The units of the two ends are unreadable as a whole.
  const uint64_t inside_from = std::min(r.NextUnitStart(first_bad), last_bad + 1);
  const uint64_t inside_to = std::max(r.UnitStart(last_bad), inside_from);
  r.MarkBad(first_bad, inside_from - first_bad);
  r.MarkBad(inside_to, last_bad + 1 - inside_to);
  if (inside_to - inside_from <= kExactStretchSectors) {
    ReadOrSplit(r, inside_from, inside_to - inside_from);
    return;
  }
  const uint64_t readable_from = StretchEdge(r, first_bad, last_bad + 1);
  r.MarkBad(first_bad, readable_from - first_bad);
  if (readable_from > last_bad) return;
  const uint64_t readable_to = StretchEdge(r, last_bad, readable_from - 1) + 1;  // exclusive
  r.MarkBad(readable_to, last_bad + 1 - readable_to);
  TrimArea(r, readable_from, readable_to, false, false);
}

// Sectors of the request before lastLba; 0 when none can be read.
uint64_t CutCount(uint32_t count, const CSectorSource& source, uint64_t lba) {
  if (!source.hasSectors || lba > source.lastLba) return 0;
  uint64_t sectors = count;
  if (sectors - 1 > source.lastLba - lba) sectors = source.lastLba - lba + 1;
  return sectors;
}

// Sectors of [first, first + count) that the map knows unreadable.
uint64_t KnownBadSectors(const ShiftedBadSectors& map, uint64_t first, uint64_t count) {
  uint64_t n = 0;
  for (const SectorRange& k : map.BadWithin(first, count)) n += k.count;
  return n;
}

// Deep in a hole, the request [lba, end) (the sector before it unreadable) is
// decided by a probe `leap` sectors past its end: when that fails, everything
// up to it is taken as unreadable (the request's part listed, the rest put in
// the map for the requests to come); when it reads, the hole's end is
// searched between lba and the probe, unit by unit. Returns the first sector
// of the request that is not taken as unreadable (end when none is).
uint64_t LeapOverHole(Request& r, uint64_t lba, uint64_t end, uint64_t leap) {
  const uint64_t last = r.source.lastLba;
  const uint64_t far = end - 1 + std::min(leap, last - (end - 1));
  if (far < end) return lba;  // the request ends the source: nothing to leap to
  if (!r.Probe(far)) {
    r.MarkBad(lba, end - lba);
    r.map.Add(end, far + 1 - end);
    return end;
  }
  // lba - 1 is unreadable and far readable: the hole's end is bisected unit
  // by unit (a unit reads or fails whole), each probe on a unit's first sector.
  uint64_t bad_unit = r.UnitOf(lba - 1);
  uint64_t good_unit = r.UnitOf(far);
  while (good_unit - bad_unit > 1) {
    const uint64_t mid = bad_unit + (good_unit - bad_unit) / 2;
    if (r.Probe(r.UnitFirst(mid))) good_unit = mid;
    else bad_unit = mid;
  }
  const uint64_t hole_end = r.UnitFirst(good_unit);  // the first sector not taken as unreadable
  if (hole_end <= lba) return lba;
  const uint64_t in_request = std::min(hole_end, end);
  r.MarkBad(lba, in_request - lba);
  if (hole_end > end) r.map.Add(end, hole_end - end);
  return in_request;
}

}  // namespace

bool ReadSectorsExact(uint32_t count, CSectorSource& source, void* dest, uint64_t lba,
                      std::vector<SectorRange>* unreadable) {
  if (unreadable) unreadable->clear();
  const uint64_t requested = static_cast<uint64_t>(count) * kSectorBytes;
  if (requested > kMaxReadBytes) return false;
  if (count == 0) return true;
  auto* out = static_cast<uint8_t*>(dest);
  // Every sector is read or zeroed where it fails; only the part past the
  // source's end is zeroed here.
  const uint64_t cut = CutCount(count, source, lba);
  std::memset(out + cut * kSectorBytes, 0, static_cast<size_t>(requested - cut * kSectorBytes));
  if (cut == 0) return false;
  Request r{source, out, lba, BadSectorsOf(source)};
  ReadAroundKnown(r, lba, cut, true);
  CountReadForReports(cut, r.bad.empty());
  const bool ok = r.bad.empty() && cut == count;
  if (unreadable) *unreadable = std::move(r.bad);
  return ok;
}

bool ReadSectorsSkipping(uint32_t count, uint32_t piece_sectors, CSectorSource& source, void* dest, uint64_t lba,
                         SkipState& state, const PieceReady& on_piece, std::vector<SectorRange>* unreadable) {
  if (unreadable) unreadable->clear();
  const uint64_t requested = static_cast<uint64_t>(count) * kSectorBytes;
  if (requested > kMaxReadBytes) return false;
  if (count == 0) return true;
  if (piece_sectors == 0) piece_sectors = count;
  auto* out = static_cast<uint8_t*>(dest);
  // Not zeroed first (that would cost as much as the read): every sector is
  // read, or zeroed where it fails; only the part past the source's end here.
  const uint64_t cut = CutCount(count, source, lba);
  std::memset(out + cut * kSectorBytes, 0, static_cast<size_t>(requested - cut * kSectorBytes));
  Request r{source, out, lba, BadSectorsOf(source)};

  if (lba != state.next_lba) {
    state.skip = 0;
    state.ahead = 0;
    state.leap = 0;
  }
  state.next_lba = lba + count;
  const bool failing_before = state.skip > 0;
  std::vector<SectorRange> skipped;
  const uint64_t end = lba + cut;
  uint64_t pos = lba;
  if (cut > 0 && KnownBadSectors(r.map, lba, cut) == cut) {
    // Taken as unreadable already (a probe further on failed): no read at all,
    // and the pass stays as deep in the hole as it was.
    r.KnownBad({lba, cut});
    pos = end;
    state.ahead = 0;
  } else if (state.skip == kMaxSkipSectors && cut == count && lba > 0 && KnownBadSectors(r.map, lba - 1, 1) == 1) {
    state.leap = state.leap == 0 ? count : std::min(state.leap * 2, kMaxLeapSectors);
    pos = LeapOverHole(r, lba, end, state.leap);
    state.ahead = 0;
    if (pos < end) {
      // The hole ends in this request: what follows is read as usual.
      state.skip = 0;
      state.leap = 0;
    }
  }
  // A skip that went past the end of the last request goes on here: inside a
  // hole a request costs a read at its end, not a failing piece as well.
  // Deep in a hole (the skip at its largest) the whole request is skipped,
  // and only a readable end of it ends the skip.
  if (pos == lba && state.skip == kMaxSkipSectors && cut == count) state.ahead = std::max(state.ahead, cut);
  if (pos == lba && state.ahead > 0 && cut > 0) {
    const uint64_t ahead = std::min(state.ahead, cut);
    AddMergedRange(skipped, pos, ahead);
    pos += ahead;
  }
  state.ahead = 0;
  while (pos < end) {
    const uint64_t n = std::min<uint64_t>(piece_sectors, end - pos);
    // The readable prefix of a failed piece is in dest already: the skipped
    // area starts after it.
    uint64_t good = 0;
    const bool ok = r.map.BadWithin(pos, n).empty() ? r.Read(pos, n, &good) : ReadAroundKnown(r, pos, n, false);
    if (ok) {
      state.skip = 0;
      pos += n;
      if (skipped.empty() && on_piece) on_piece(static_cast<uint32_t>(pos - lba));
      continue;
    }
    state.skip = state.skip == 0 ? kFirstSkipSectors : std::min(state.skip * 2, kMaxSkipSectors);
    const uint64_t wanted = pos + n + state.skip;
    const uint64_t stop = std::min(end, wanted);
    if (cut == count) state.ahead = wanted - stop;
    AddMergedRange(skipped, pos + good, stop - pos - good);
    pos = stop;
  }

  if (!skipped.empty()) {
    // Trimming jumps about: the kernel's readahead would only read failing
    // pages again.
    platform::AdviseRandomAccess(source.handle);
    for (const SectorRange& area : skipped) {
      const std::vector<SectorRange> known = r.map.BadWithin(area.first, area.count);
      // The failing run goes on across the start or the end of the request.
      const bool front = failing_before && area.first == lba;
      const bool back = area.end() == end && cut == count;
      uint64_t at = area.first;
      for (size_t i = 0; i <= known.size(); ++i) {
        const uint64_t stop = i < known.size() ? known[i].first : area.end();
        if (stop > at) TrimArea(r, at, stop, front && at == area.first, back && stop == area.end());
        if (i < known.size()) {
          r.KnownBad(known[i]);
          at = known[i].end();
        }
      }
    }
    platform::AdviseSequentialAccess(source.handle);
    const bool end_bad = std::any_of(r.bad.begin(), r.bad.end(), [&](const SectorRange& b) { return b.end() == end; });
    if (!end_bad) {
      state.skip = 0;  // the failing run ended inside the request
      state.ahead = 0;
    }
  }
  if (on_piece) on_piece(count);
  if (cut > 0) CountReadForReports(cut, r.bad.empty());
  const bool ok = r.bad.empty() && cut == count;
  if (unreadable) *unreadable = std::move(r.bad);
  return ok;
}

}  // namespace trovium
