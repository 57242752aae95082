// Walks a "moov" box: the creation time and duration of the movie, and the
// file offset of every sample of its first video track, worked out from the
// track's sample-to-chunk runs, sample sizes and chunk offsets.

#include "video/moov_parse.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "content/quicktime_box.h"
#include "content/size_rule_read.h"

namespace trovium {
namespace {

// Seconds from QuickTime's epoch (1904-01-01) to 1970-01-01, plus 8 hours.
// Cameras write their own clock, which knows no zone, where UTC belongs; the
// extra hours make the local conversion in UTC+8 show that clock reading.
constexpr int64_t kMacEpochToUnix = 2082844800 + 8 * 3600;
// moov/trak/mdia/minf/stbl is five deep; nothing real nests these containers
// further, and the walk must not recurse as deep as a forged box can nest.
constexpr int kMaxDepth = 12;
constexpr size_t kMinSamples = 5;

enum class TrackKind { kNone, kVideo, kSound, kSubtitle };

struct ChunkRun {
  uint32_t first_chunk = 0;  // counted from 0
  uint32_t samples_per_chunk = 0;
};

// The tables of the track being read. A constant sample size is kept as size
// and count: it is only spelt out for the video track, within a bound.
struct SampleLists {
  std::vector<ChunkRun> runs;
  std::vector<uint32_t> sizes;
  uint32_t constant_size = 0;
  uint32_t constant_count = 0;
  bool have_sizes = false;
  std::vector<uint64_t> chunk_offsets;

  uint64_t SampleCount() const { return constant_size ? constant_count : sizes.size(); }
  uint32_t SizeOf(uint64_t i) const { return constant_size ? constant_size : sizes[i]; }
};

struct Walk {
  uint64_t sample_limit = 0;
  TrackKind kind = TrackKind::kNone;
  SampleLists lists;
  bool table_built = false;
  uint64_t table_sizes = 0;  // how many sample sizes the built table's track had
  std::vector<uint64_t> offsets;
  std::vector<uint32_t> sizes;
  uint64_t creation = 0;  // seconds since 1904; 0 = none
  uint32_t duration_seconds = 0;
};

bool Is(const uint8_t type[4], const char* name) { return std::memcmp(type, name, 4) == 0; }

bool IsContainer(const uint8_t type[4]) {
  for (const char* name : {"moov", "trak", "mdia", "minf", "udta", "tref", "gmhd", "CNTH"}) {
    if (Is(type, name)) return true;
  }
  return false;
}

// "mvhd" and "mdhd": version 0 holds 32-bit times, version 1 64-bit ones at
// other places; any other version is not understood and left alone.
void ReadTimes(ByteView p, Walk& w) {
  uint8_t version = 0;
  if (!p.u8(0, version)) return;
  uint64_t created = 0, duration = 0;
  uint32_t scale = 0;
  if (version == 0) {
    uint32_t c = 0, d = 0;
    if (!Be32(p, 4, c) || !Be32(p, 12, scale) || !Be32(p, 16, d)) return;
    created = c;
    duration = d;
  } else if (version == 1) {
    if (!Be64(p, 4, created) || !Be32(p, 20, scale) || !Be64(p, 24, duration)) return;
  } else {
    return;
  }
  w.creation = created;
  const uint64_t seconds = scale ? duration / scale : 0;
  w.duration_seconds = static_cast<uint32_t>(std::min<uint64_t>(seconds, std::numeric_limits<uint32_t>::max()));
}

void ReadHandler(ByteView p, Walk& w) {
  uint8_t t[4] = {};
  if (!p.bytes(8, t, 4)) {
    w.kind = TrackKind::kNone;
  } else if (Is(t, "vide")) {
    w.kind = TrackKind::kVideo;
  } else if (Is(t, "soun")) {
    w.kind = TrackKind::kSound;
  } else if (Is(t, "subp")) {
    w.kind = TrackKind::kSubtitle;
  } else if (!Is(t, "alis") && !Is(t, "url ")) {
    // A data handler ("alis", "url ") says nothing about the track's media.
    w.kind = TrackKind::kNone;
  }
}

// "stsc": first chunks must rise strictly, so every run covers at least one
// chunk and none starts before the one it follows.
bool ReadChunkRuns(ByteView p, SampleLists& l) {
  uint32_t count = 0;
  if (!Be32(p, 4, count) || count > (p.size() - 8) / 12) return false;
  l.runs.clear();
  l.runs.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    ChunkRun run;
    Be32(p, 8 + size_t{12} * i, run.first_chunk);
    Be32(p, 12 + size_t{12} * i, run.samples_per_chunk);
    if (run.first_chunk == 0) return false;  // chunks are numbered from 1
    run.first_chunk -= 1;
    if (!l.runs.empty() && run.first_chunk <= l.runs.back().first_chunk) return false;
    l.runs.push_back(run);
  }
  return true;
}

bool ReadSampleSizes(ByteView p, SampleLists& l) {
  uint32_t constant = 0, count = 0;
  if (!Be32(p, 4, constant) || !Be32(p, 8, count)) return false;
  l.sizes.clear();
  l.constant_size = constant;
  l.constant_count = constant ? count : 0;
  if (!constant) {
    if (count > (p.size() - 12) / 4) return false;
    l.sizes.resize(count);
    for (uint32_t i = 0; i < count; ++i) Be32(p, 12 + size_t{4} * i, l.sizes[i]);
  }
  l.have_sizes = true;
  return true;
}

// "stco" (width 4) and "co64" (width 8).
bool ReadChunkOffsets(ByteView p, size_t width, SampleLists& l) {
  uint32_t count = 0;
  if (!Be32(p, 4, count) || count > (p.size() - 8) / width) return false;
  l.chunk_offsets.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = 8 + width * i;
    if (width == 8) {
      Be64(p, at, l.chunk_offsets[i]);
    } else {
      uint32_t v = 0;
      Be32(p, at, v);
      l.chunk_offsets[i] = v;
    }
  }
  return true;
}

// After an "stbl": the first video track with complete tables gets its
// sample offsets, each chunk's samples laid end to end from the chunk's
// offset. Lists of any other track are dropped.
bool FinishSampleTable(Walk& w) {
  SampleLists& l = w.lists;
  const uint64_t total = l.SampleCount();
  const bool usable = w.kind == TrackKind::kVideo && !w.table_built && l.have_sizes && total > 0 &&
                      !l.chunk_offsets.empty() && !l.runs.empty() &&
                      l.runs.back().first_chunk < l.chunk_offsets.size();
  if (usable) {
    // A constant size names a count without spending bytes on it; more
    // samples than the header has bytes is no real movie, and holding them
    // would let a few bytes claim gigabytes.
    if (total > w.sample_limit) return false;
    w.offsets.reserve(total);
    w.sizes.reserve(total);
    uint64_t sample = 0;
    for (size_t r = 0; r < l.runs.size() && sample < total; ++r) {
      const uint64_t end_chunk = r + 1 < l.runs.size() ? l.runs[r + 1].first_chunk : l.chunk_offsets.size();
      for (uint64_t c = l.runs[r].first_chunk; c < end_chunk && sample < total; ++c) {
        uint64_t at = l.chunk_offsets[c];
        for (uint32_t s = 0; s < l.runs[r].samples_per_chunk && sample < total; ++s) {
          w.offsets.push_back(at);
          const uint32_t size = l.SizeOf(sample++);
          w.sizes.push_back(size);
          if (at > std::numeric_limits<uint64_t>::max() - size) return false;
          at += size;
        }
      }
    }
    w.table_built = true;
    w.table_sizes = total;
  }
  l = SampleLists();
  return true;
}

bool WalkLevel(ByteView level, Walk& w, int depth);

bool VisitBox(const uint8_t type[4], ByteView payload, Walk& w, int depth) {
  const bool stbl = Is(type, "stbl");
  if (IsContainer(type) || (stbl && !w.table_built)) {
    if (depth >= kMaxDepth) return false;
    if (Is(type, "trak")) {
      w.kind = TrackKind::kNone;
      w.lists = SampleLists();
    }
    if (!WalkLevel(payload, w, depth + 1)) return false;
    return stbl ? FinishSampleTable(w) : true;
  }
  if (Is(type, "mvhd") || Is(type, "mdhd")) {
    ReadTimes(payload, w);
  } else if (Is(type, "hdlr")) {
    ReadHandler(payload, w);
  } else if (Is(type, "stsc")) {
    return ReadChunkRuns(payload, w.lists);
  } else if (Is(type, "stsz")) {
    return ReadSampleSizes(payload, w.lists);
  } else if (Is(type, "stco")) {
    return ReadChunkOffsets(payload, 4, w.lists);
  } else if (Is(type, "co64")) {
    return ReadChunkOffsets(payload, 8, w.lists);
  }
  return true;
}

// One level of boxes. A size of 0 or 1 (to the end, or a 64-bit size) or a
// type that is no box ends the level; a box smaller than its header or
// running past its parent makes the whole header unreadable.
bool WalkLevel(ByteView level, Walk& w, int depth) {
  size_t pos = 0;
  while (level.has(pos, 8)) {
    uint32_t size = 0;
    Be32(level, pos, size);
    uint8_t type[4] = {};
    level.bytes(pos + 4, type, 4);
    if (size == 0 || size == 1 || !IsQuickTimeBoxType(type)) return true;
    if (size < 8 || !level.has(pos, size)) return false;
    if (!VisitBox(type, level.sub(pos + 8, size - 8), w, depth)) return false;
    pos += size;
  }
  return true;
}

}  // namespace

std::optional<MoovRecord> ParseMovieHeader(ByteView box, uint64_t position) {
  uint32_t size = 0;
  if (!Be32(box, 0, size) || !box.matches(4, "moov", 4)) return std::nullopt;
  if (size < 8 || !box.has(0, size)) return std::nullopt;
  Walk w;
  w.sample_limit = size;
  if (!WalkLevel(box.sub(0, size), w, 0)) return std::nullopt;
  if (!w.table_built || w.offsets.size() != w.table_sizes || w.offsets.size() < kMinSamples) return std::nullopt;
  MoovRecord record;
  record.position = position;
  record.moov_size = size;
  // A creation time of 0 is "not recorded", not a moment in 1904.
  if (w.creation) {
    const uint64_t capped = std::min<uint64_t>(w.creation, std::numeric_limits<int64_t>::max() / 2);
    record.created = TimeToPacked(static_cast<int64_t>(capped) - kMacEpochToUnix);
  }
  record.duration_seconds = w.duration_seconds;
  record.sample_offsets = std::move(w.offsets);
  record.sample_sizes = std::move(w.sizes);
  return record;
}

}  // namespace trovium
