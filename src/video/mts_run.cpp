#include "video/mts_run.h"

#include <algorithm>

#include "io/sizes.h"

namespace trovium {

namespace {

constexpr uint64_t kPacketBytes = 192;
constexpr uint32_t kBlockPackets = kMtsBlockBytes / kPacketBytes;  // 2048
constexpr uint64_t kSyncAt = 4;                                     // after the 4-byte time stamp
constexpr uint8_t kSync = 0x47;
constexpr uint64_t kPacketHeaderBytes = 8;  // time stamp, sync, PID and counter
// A run's last, partly used sector belongs to it when this many of its bytes are.
constexpr uint64_t kTailSectorBytes = 320;
// Where a packet may begin inside a sector of a stream that began on a sector.
constexpr uint32_t kPacketPhases[] = {0, 64, 128};
constexpr uint64_t kPhaseStep = 64;
// Bytes the packet-boundary test of one sector looks at (the third sync byte
// of the last phase lies in the next sector).
constexpr uint64_t kBoundaryTestBytes = 2 * kPacketBytes + kSyncAt + 128 + 1;
// Chunks this far out cannot be addressed in bytes with room to spare.
constexpr uint64_t kMaxLba = (UINT64_MAX / kSectorBytes) >> 2;

// The bytes at hand: what was carried over followed by the new chunk,
// addressed by their byte position on the device.
class Window {
 public:
  Window(ByteView carry, ByteView chunk, uint64_t begin)
      : a_(carry), b_(chunk), begin_(begin), end_(begin + carry.size() + chunk.size()) {}

  uint64_t begin() const { return begin_; }
  uint64_t end() const { return end_; }
  bool has(uint64_t pos, uint64_t len) const { return pos >= begin_ && pos <= end_ && len <= end_ - pos; }
  // Only for positions has() accepted.
  uint8_t at(uint64_t pos) const {
    const uint64_t off = pos - begin_;
    return off < a_.size() ? a_.data()[off] : b_.data()[off - a_.size()];
  }
  void CopyOut(uint64_t from, std::vector<uint8_t>& out) const {
    out.clear();
    if (!has(from, 0)) return;
    const uint64_t off = from - begin_;
    if (off < a_.size()) out.assign(a_.data() + off, a_.data() + a_.size());
    const uint64_t b_off = off < a_.size() ? 0 : off - a_.size();
    out.insert(out.end(), b_.data() + b_off, b_.data() + b_.size());
  }

 private:
  ByteView a_, b_;
  uint64_t begin_, end_;
};

using Counters = std::array<uint32_t, 4>;

int TrackedIndex(uint16_t pid) {
  for (size_t i = 0; i < kMtsTrackedPids.size(); ++i)
    if (kMtsTrackedPids[i] == pid) return static_cast<int>(i);
  return -1;
}

// Consecutive consistent packets from `pos`, at most `limit`: each has its sync
// byte, and each packet of a tracked PID carries the counter after the last
// one seen (the first sighting of a PID is free, or must be 0 at a stream
// start). `first` and `last` take the counters of the packets that passed.
// The caller makes sure the header bytes of `limit` packets are at hand.
//
// On a failure that does not depend on where the test began, `doomed` (when
// given) becomes the last start on the same 192-byte lattice that would meet
// it too: the bad packet itself for a missing sync byte, the PID's previous
// packet for a counter that does not follow it.
uint32_t ConsistentPackets(const Window& w, uint64_t pos, uint32_t limit, bool from_zero, Counters& first,
                           Counters& last, uint64_t* doomed = nullptr) {
  std::array<uint64_t, 4> seen_at;
  seen_at.fill(UINT64_MAX);
  for (uint32_t k = 0; k < limit; ++k) {
    const uint64_t p = pos + k * kPacketBytes;
    if (w.at(p + kSyncAt) != kSync) {
      if (doomed) *doomed = p;
      return k;
    }
    const uint16_t pid = static_cast<uint16_t>(((w.at(p + 5) & 0x1F) << 8) | w.at(p + 6));
    const int i = TrackedIndex(pid);
    if (i < 0) continue;
    const uint32_t cc = w.at(p + 7) & 0x0F;
    if (last[i] == kMtsNoCounter) {
      if (from_zero && cc != 0) return k;
      if (first[i] == kMtsNoCounter) first[i] = cc;
    } else if (((last[i] + 1) & 0x0F) != cc) {
      if (doomed && seen_at[i] != UINT64_MAX) *doomed = seen_at[i];
      return k;
    }
    last[i] = cc;
    seen_at[i] = p;
  }
  return limit;
}

bool HasSyncPair(const Window& w, uint64_t pos) {
  return w.at(pos + kSyncAt) == kSync && w.at(pos + kSyncAt + kPacketBytes) == kSync;
}

// A block that opens a stream: a small time stamp, then PAT with the unit
// start bit and counter 0, and every tracked PID counting from 0.
bool IsStreamStart(const Window& w, uint64_t pos, MtsRun& run) {
  const uint8_t head[] = {kSync, 0x40, 0x00, 0x10};
  if (w.at(pos) > 1) return false;
  for (uint64_t i = 0; i < sizeof head; ++i)
    if (w.at(pos + kSyncAt + i) != head[i]) return false;
  Counters first, last;
  first.fill(kMtsNoCounter);
  last.fill(kMtsNoCounter);
  if (ConsistentPackets(w, pos, kBlockPackets, true, first, last) != kBlockPackets) return false;
  run.first_cc.fill(0);
  run.last_cc = last;
  return true;
}

// A block of consistent packets from `pos`, whatever counters it starts with.
bool IsContinuation(const Window& w, uint64_t pos, MtsRun& run, uint64_t& doomed) {
  if (!HasSyncPair(w, pos)) return false;
  Counters first, last;
  first.fill(kMtsNoCounter);
  last.fill(kMtsNoCounter);
  if (ConsistentPackets(w, pos, kBlockPackets, false, first, last, &doomed) != kBlockPackets) return false;
  run.first_cc = first;
  run.last_cc = last;
  return true;
}

// Whether some phase of this sector shows three sync bytes 192 bytes apart.
bool LooksLikePacketBoundary(const Window& w, uint64_t sector_pos) {
  for (uint32_t d : kPacketPhases) {
    const uint64_t p = sector_pos + d + kSyncAt;
    if (w.at(p) == kSync && w.at(p + kPacketBytes) == kSync && w.at(p + 2 * kPacketBytes) == kSync) return true;
  }
  return false;
}

// Ends the run at `block_pos` + `used` bytes and hands it out. Returns the
// sector after it, where the search goes on, so that runs never share a sector.
uint64_t EmitRun(MtsRunFollower& f, uint64_t block_pos, uint64_t used, const MtsRunSink& emit) {
  MtsRun& run = f.run;
  run.end_used = static_cast<uint32_t>(used);
  run.end_position = block_pos + used - run.start_lba * kSectorBytes;
  run.end_lba = run.start_lba + run.end_position / kSectorBytes +
                (run.end_position % kSectorBytes >= kTailSectorBytes ? 1 : 0);
  const uint8_t kind = run.state == 1 ? kMtsStreamStartRun : kMtsMidStreamRun;
  ++f.runs_found;
  if (emit) emit(run, kind);
  const uint64_t resume = run.end_lba * kSectorBytes;
  run = MtsRun{};
  return resume;
}

// Where the follower stands: the next block of an open run, or the sector
// the search goes on from. The carry always begins at that sector.
uint64_t CurrentPosition(const MtsRunFollower& f) {
  return f.carry_lba * kSectorBytes + (f.run.state != 0 ? f.run.start_offset : 0);
}

// An open run that cannot be followed further: the packets whose headers are
// at hand are checked and it is emitted with those. A packet cut by the end
// of the bytes at hand counts as at a fragment's end: its counter is the one
// the rest of the stream goes on from, and the sector rule keeps its missing
// part out of the run.
void CloseOpenRun(MtsRunFollower& f, const MtsRunSink& emit) {
  if (!f.have_carry || f.run.state == 0) return;
  const Window w(ByteView(f.carry.data(), f.carry.size()), ByteView(), f.carry_lba * kSectorBytes);
  const uint64_t pos = CurrentPosition(f);
  uint32_t packets = 0;
  if (w.has(pos, kPacketHeaderBytes)) {
    const uint64_t headers = std::min<uint64_t>((w.end() - pos - kPacketHeaderBytes) / kPacketBytes + 1, kBlockPackets);
    packets = ConsistentPackets(w, pos, static_cast<uint32_t>(headers), false, f.run.first_cc, f.run.last_cc);
  }
  EmitRun(f, pos, uint64_t{packets} * kPacketBytes, emit);
}

void Restart(MtsRunFollower& f) {
  f.carry.clear();
  f.have_carry = false;
  f.run = MtsRun{};
}

// Runs the rule over the window from `pos` until it needs bytes past it.
// Returns the position it stopped at.
uint64_t Follow(MtsRunFollower& f, const Window& w, uint64_t pos, const MtsRunSink& emit) {
  MtsRun& run = f.run;
  // Per lattice (start mod 192: 0, 64 or 128), the end of the starts known to fail.
  std::array<uint64_t, 3> doomed_ends{};
  for (;;) {
    if (run.state == 0) {
      while (w.has(pos, kBoundaryTestBytes) && !LooksLikePacketBoundary(w, pos)) pos += kSectorBytes;
      if (!w.has(pos, kMtsBlockBytes)) return pos;
      const uint64_t lba = pos / kSectorBytes;
      if (IsStreamStart(w, pos, run)) {
        run.state = 1;
        run.start_lba = lba;
        run.start_offset = 0;
        pos += kMtsBlockBytes;
        continue;
      }
      bool found = false;
      for (uint32_t d : kPacketPhases) {
        // A start that an earlier test on its lattice showed to fail is not
        // tested again: in a stretch of good packets shorter than a block
        // every sector would otherwise walk it to the same bad packet.
        uint64_t& doomed_end = doomed_ends[(pos + d) % kPacketBytes / kPhaseStep];
        if (pos + d < doomed_end) continue;
        uint64_t doomed = UINT64_MAX;
        if (IsContinuation(w, pos + d, run, doomed)) {
          run.state = 2;
          run.start_lba = lba;
          run.start_offset = d;
          pos += d + kMtsBlockBytes;
          found = true;
          break;
        }
        if (doomed != UINT64_MAX) doomed_end = std::max(doomed_end, doomed + 1);
      }
      if (!found) pos += kSectorBytes;
      continue;
    }
    if (!w.has(pos, kMtsBlockBytes)) return pos;
    const uint32_t packets =
        HasSyncPair(w, pos) ? ConsistentPackets(w, pos, kBlockPackets, false, run.first_cc, run.last_cc) : 0;
    if (packets == kBlockPackets) {
      pos += kMtsBlockBytes;
      continue;
    }
    pos = EmitRun(f, pos, uint64_t{packets} * kPacketBytes, emit);
  }
}

}  // namespace

void FollowMtsChunk(MtsRunFollower& f, ByteView chunk, uint64_t chunk_lba, const MtsRunSink& emit) {
  chunk = chunk.sub(0, chunk.size() / kSectorBytes * kSectorBytes);
  const bool follows_on = f.have_carry && chunk_lba == f.carry_lba + f.carry.size() / kSectorBytes;
  if ((f.have_carry && !follows_on) || chunk_lba > kMaxLba) {
    CloseOpenRun(f, emit);
    Restart(f);
  }
  if (chunk_lba > kMaxLba) return;  // not addressable in bytes: nothing to follow
  if (!f.have_carry) {
    Restart(f);
    f.carry_lba = chunk_lba;
    f.have_carry = true;
  }
  const Window w(ByteView(f.carry.data(), f.carry.size()), chunk, f.carry_lba * kSectorBytes);
  const uint64_t pos = Follow(f, w, CurrentPosition(f), emit);
  // Keep from the sector the follower stands in; an open run's next block
  // may begin up to 128 bytes past the window, in the sector after it.
  const uint64_t keep = std::clamp(pos / kSectorBytes * kSectorBytes, w.begin(), w.end());
  std::vector<uint8_t> rest;
  w.CopyOut(keep, rest);
  f.carry.swap(rest);
  f.carry_lba = keep / kSectorBytes;
}

void FinishMtsRuns(MtsRunFollower& f, const MtsRunSink& emit) {
  CloseOpenRun(f, emit);
  Restart(f);
}

}  // namespace trovium
