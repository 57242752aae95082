// The byte walk of the video fragment scan. Box types and markers are found
// sixteen positions at a time by their first bytes ("mo", "md", "ft"; 00 00
// 01; three zero bytes at a multiple of 4); only those positions are tested
// in full, so the walk keeps up with the reader.

#include "video/video_chunk_scan.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "content/signatures.h"
#include "content/size_rule_read.h"
#include "scan/chunk_examination.h"
#include "video/sample_chains.h"
#include "video/video_size_step.h"

namespace trovium {
namespace {

// A hit and its byte position in the chunk, so that hits found by different
// tests come out in position order.
struct PlacedHit {
  uint64_t at = 0;
  ScanHit hit;
};

struct ChunkWalk {
  VideoChunkScan& scan;
  ByteView chunk;
  uint64_t chunk_lba = 0;
  uint64_t ready = 0;  // bytes final so far
  std::vector<PlacedHit> hits;
  std::vector<uint32_t> marker20, marker02, marker01;
  uint64_t dropped = 0;

  // Waits until the whole chunk is final (size rules look ahead through it).
  void AwaitAll() {
    if (ready >= chunk.size()) return;
    const uint64_t sectors = chunk.size() / kCarveSectorBytes;
    ready = scan.await_sectors ? std::min<uint64_t>(scan.await_sectors(sectors) * kCarveSectorBytes, chunk.size())
                               : chunk.size();
  }
};

void Keep(ChunkWalk& w, std::vector<uint32_t>& list, uint64_t at) {
  if (list.size() >= kMarkerPositionsPerChunk) {
    ++w.dropped;
    return;
  }
  list.push_back(static_cast<uint32_t>(at));
}

// Runs a size step with the chunk as its buffer and keeps its hit.
void CarveAt(ChunkWalk& w, uint64_t at, uint32_t code, uint64_t offset_in_sector) {
  w.AwaitAll();
  CarveState state{};
  state.code = code;
  state.first_lba = w.chunk_lba + at / kCarveSectorBytes;
  state.offset = offset_in_sector;
  state.status = VideoSizeStep(w.chunk.data(), w.ready, state, w.chunk_lba);
  if (state.status == kCarvePending) queue_pending_carve(w.scan.pending, state);
  PlacedHit placed;
  placed.at = at;
  placed.hit.kind = static_cast<uint8_t>(state.code);
  placed.hit.sub = static_cast<uint8_t>(state.status & 0xFF);
  placed.hit.lba = state.first_lba;
  placed.hit.payload = state.code == kHitMoov ? state.record : state.size;
  w.hits.push_back(placed);
  if (state.code < 172 && w.scan.stats) CountScanHit(*w.scan.stats, state.code);
}

// A photo starting at this sector start.
void SectorStart(ChunkWalk& w, uint64_t at) {
  ByteView sector = w.chunk.sub(static_cast<size_t>(at), kCarveSectorBytes);
  // Only JPEG (FF D8) and the TIFF family ("II", "MM") are carved here.
  const uint8_t* b = sector.data();
  if (sector.size() < 2 || !((b[0] == 0xFF && b[1] == 0xD8) || (b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M')))
    return;
  FileTypeCode code{};
  if (!detect_file_type(sector, code)) return;
  if (code != kFileTypeJpg && code != kFileTypeCr2) return;
  CarveAt(w, at, code, 0);
}

// A box header at `at` whose type's first byte is 'm' or 'f'.
void BoxHeader(ChunkWalk& w, uint64_t at) {
  const uint8_t* b = w.chunk.data() + at;
  uint32_t size = 0;
  if (!Be32(w.chunk, static_cast<size_t>(at), size) || size == 0) return;
  if (std::memcmp(b + 4, "ftyp", 4) == 0) {
    if (at % kCarveSectorBytes != 0 || size > kFtypLargest) return;
    PlacedHit placed{at, {}};
    placed.hit.kind = kHitFtyp;
    placed.hit.lba = w.chunk_lba + at / kCarveSectorBytes;
    placed.hit.payload = size;
    w.hits.push_back(placed);
  } else if (std::memcmp(b + 4, "moov", 4) == 0) {
    if (size >= kMoovLargest) return;
    CarveAt(w, at, kHitMoov, at % kCarveSectorBytes);
  } else if (std::memcmp(b + 4, "mdat", 4) == 0) {
    MdatRecord record;
    record.position = w.chunk_lba * kCarveSectorBytes + at;
    record.box_size = size;
    uint64_t large = 0;
    if (size == 1 && Be64(w.chunk, static_cast<size_t>(at + 8), large)) record.box_size = large;
    PlacedHit placed{at, {}};
    placed.hit.kind = kHitMdat;
    placed.hit.sub = kCarveSized;
    placed.hit.lba = w.chunk_lba + at / kCarveSectorBytes;
    placed.hit.payload = AddMdatRecord(*w.scan.tables, record);
    w.hits.push_back(placed);
  }
}

// A box type starting at `q` ("moov", "mdat", "ftyp"), its header 4 bytes before.
inline void TypeAt(ChunkWalk& w, uint64_t q) {
  if (q >= 4 && q + 4 <= w.chunk.size()) BoxHeader(w, q - 4);
}

inline bool TypeStart(const uint8_t* b) { return (b[0] == 'm' && (b[1] == 'o' || b[1] == 'd')) || (b[0] == 'f' && b[1] == 't'); }

// Where a chain of sample lengths may start, for FindChunkChains; past the
// bound the chains are looked for in the whole chunk instead.
inline void KeepChainStart(ChunkWalk& w, uint64_t at) {
  std::vector<uint32_t>& starts = w.scan.chain_starts;
  if (w.scan.chain_starts_complete && starts.size() >= kChainStartsPerChunk) w.scan.chain_starts_complete = false;
  if (w.scan.chain_starts_complete) starts.push_back(static_cast<uint32_t>(at));
}

// A 32-bit marker 32, 36 or 40 at `p` (a multiple of 4).
inline void WordMarker(ChunkWalk& w, uint64_t p, uint8_t value) {
  if (value == 32 || value == 36 || value == 40) Keep(w, w.marker20, p);
}

#if defined(__SSE2__)
// The markers and chain starts among 16 positions from `q` that hold at
// least one zero byte (bits of zero_mask); reads b[q .. q + 18].
void ZeroBlock(ChunkWalk& w, uint64_t q, unsigned zero_mask) {
  const uint8_t* b = w.chunk.data();
  const __m128i zero = _mm_setzero_si128();
  const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + q + 3));
  // Every marker and chain start is a zero byte with a nonzero one among the
  // three after it: zero-filled space ends here.
  const unsigned zeros19 = zero_mask | (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v3, zero))) << 3);
  const unsigned nonzero19 = ~zeros19 & 0x7FFFFu;
  if ((zero_mask & ((nonzero19 >> 1) | (nonzero19 >> 2) | (nonzero19 >> 3))) == 0) return;
  const SampleFinders& finders = w.scan.finders;
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + q));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + q + 1));
  const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + q + 2));
  const __m128i z01 = _mm_and_si128(_mm_cmpeq_epi8(v0, zero), _mm_cmpeq_epi8(v1, zero));
  if (finders.marker01) {
    unsigned ones = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(z01, _mm_cmpeq_epi8(v2, _mm_set1_epi8(1)))));
    for (; ones != 0; ones &= ones - 1) Keep(w, w.marker01, q + static_cast<unsigned>(__builtin_ctz(ones)));
  }
  if (finders.marker02) {
    unsigned twos = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_and_si128(z01, _mm_cmpeq_epi8(v2, zero)), _mm_cmpeq_epi8(v3, _mm_set1_epi8(2)))));
    for (; twos != 0; twos &= twos - 1) Keep(w, w.marker02, q + static_cast<unsigned>(__builtin_ctz(twos)));
  }
  if (finders.chains) {
    unsigned starts = LinkStarts16(b + q);
    for (; starts != 0; starts &= starts - 1) KeepChainStart(w, q + static_cast<unsigned>(__builtin_ctz(starts)));
  }
  if (finders.marker20) {
    // Words 00 00 00 xx with xx not 0: bits 4k, 4k+1, 4k+2 of the zero mask
    // set and 4k+3 clear.
    unsigned words = zero_mask & (zero_mask >> 1) & (zero_mask >> 2) & ~(zero_mask >> 3) & 0x1111u;
    for (; words != 0; words &= words - 1) {
      const unsigned k = static_cast<unsigned>(__builtin_ctz(words));
      WordMarker(w, q + k, b[q + k + 3]);
    }
  }
}
#endif

// Positions [from, to) of the walk (from a multiple of 16): a box type, the
// 00 00 01 or 00 00 00 02 marker starting there, and the aligned markers 32,
// 36, 40. The value 2 (an access-unit delimiter's length) is looked for at
// every position: a sample starts wherever the one before it ended.
void WalkBytes(ChunkWalk& w, uint64_t from, uint64_t to) {
  const SampleFinders& finders = w.scan.finders;
  const bool any_marker = finders.marker01 || finders.marker02 || finders.marker20 || finders.chains;
  const uint8_t* b = w.chunk.data();
  const uint64_t size = w.chunk.size();
  uint64_t q = from;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i m = _mm_set1_epi8('m'), f = _mm_set1_epi8('f');
  for (; q + 16 <= to && q + 19 <= size; q += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + q));
    const unsigned zeros = any_marker ? static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) : 0;
    unsigned types = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, m), _mm_cmpeq_epi8(v, f))));
    // Most positions of video data hold none of 'm', 'f' and 0: one test passes them.
    if ((types | zeros) == 0) continue;
    if (zeros != 0) ZeroBlock(w, q, zeros);
    for (; types != 0; types &= types - 1) {
      const uint64_t at = q + static_cast<unsigned>(__builtin_ctz(types));
      if (TypeStart(b + at)) TypeAt(w, at);
    }
  }
#endif
  for (; q < to; ++q) {
    if (q + 2 <= size && TypeStart(b + q)) TypeAt(w, q);
    const bool zeros = q + 3 <= size && b[q] == 0 && b[q + 1] == 0;
    if (finders.marker01 && zeros && b[q + 2] == 1) Keep(w, w.marker01, q);
    if (finders.marker02 && zeros && q + 4 <= size && b[q + 2] == 0 && b[q + 3] == 2) Keep(w, w.marker02, q);
    if (finders.marker20 && q % 4 == 0 && q + 4 <= size && (b[q] | b[q + 1] | b[q + 2]) == 0) WordMarker(w, q, b[q + 3]);
    if (finders.chains && q + 4 <= size && LinkStartsAt(b + q)) KeepChainStart(w, q);
  }
}

void AddMarkerHit(ChunkWalk& w, std::vector<uint32_t>& list, uint8_t kind, std::vector<ScanHit>& out) {
  if (list.empty()) return;
  SampleTableList tables;
  tables.tables.push_back(std::move(list));
  const uint64_t payload = AddSampleTables(*w.scan.tables, std::move(tables));
  if (payload == 0) return;
  ScanHit hit;
  hit.kind = kind;
  hit.sub = kCarveSized;
  hit.lba = w.chunk_lba;
  hit.payload = payload;
  out.push_back(hit);
}

}  // namespace

VideoChunkScan::VideoChunkScan() { pending.size_step = VideoSizeStep; }

bool FindChunkChains(VideoChunkScan& scan, ByteView chunk, uint64_t chunk_lba, ByteView next,
                     const std::vector<uint32_t>* starts) {
  if (!scan.finders.chains || scan.store == nullptr || scan.tables == nullptr) return false;
  uint64_t dropped = 0;
  SampleTableList chains = FindSampleChains(ChunkPair{chunk, next}, starts, kChainsPerChunk, dropped);
  if (dropped != 0) {
    std::lock_guard hold(scan.tables->lock);
    scan.tables->dropped_chains += dropped;
  }
  CarveState state{};
  state.code = kHitSampleChains;
  state.first_lba = chunk_lba;
  state.record = AddSampleTables(*scan.tables, std::move(chains));
  state.status = state.record != 0 ? kCarveSized : kCarveInvalid;
  if (state.record == 0) return false;
  return UpdateStoredHit(*scan.store, state);
}

bool ScanVideoChunk(VideoChunkScan& scan, ByteView chunk, uint64_t chunk_lba) {
  if (scan.store == nullptr || scan.order == nullptr || scan.stats == nullptr || scan.tables == nullptr) return false;
  const uint64_t sectors = std::min<uint64_t>(chunk.size() / kCarveSectorBytes, kChunkSectors);
  if (sectors == 0) return false;
  chunk = chunk.sub(0, static_cast<size_t>(sectors * kCarveSectorBytes));
  ChunkWalk w{scan, chunk, chunk_lba};
  scan.chain_starts.clear();
  scan.chain_starts_complete = true;

  // Piece by piece behind the reader: a candidate is tested once the 16
  // bytes from it on are final, the whole chunk's tail at its last piece.
  constexpr uint64_t kPieceSectors = 512;
  uint64_t bytes_done = 0, sectors_done = 0;
  for (uint64_t done = 0;;) {
    const uint64_t want = std::min(sectors, done + kPieceSectors);
    uint64_t final_sectors = sectors;
    if (scan.await_sectors && w.ready < want * kCarveSectorBytes) final_sectors = scan.await_sectors(want);
    final_sectors = std::clamp<uint64_t>(final_sectors, want, sectors);
    w.ready = std::max(w.ready, final_sectors * kCarveSectorBytes);
    for (; sectors_done < w.ready / kCarveSectorBytes; ++sectors_done) SectorStart(w, sectors_done * kCarveSectorBytes);
    // A carve above may have waited for the whole chunk.
    const bool last = w.ready >= chunk.size();
    const uint64_t byte_limit = last ? chunk.size() : w.ready - 16;
    WalkBytes(w, bytes_done, byte_limit);
    bytes_done = byte_limit;
    if (last) break;
    done = w.ready / kCarveSectorBytes;
  }

  std::stable_sort(w.hits.begin(), w.hits.end(), [](const PlacedHit& a, const PlacedHit& b) { return a.at < b.at; });
  HitList& out = scan.scratch;
  out.clear();
  for (const PlacedHit& p : w.hits) out.push_back(p.hit);

  std::vector<ScanHit> extra;
  if (scan.finders.chains) {
    // Its chains are looked for with the next chunk at hand (FindChunkChains).
    ScanHit hit;
    hit.kind = kHitSampleChains;
    hit.sub = kCarveInvalid;
    hit.lba = chunk_lba;
    extra.push_back(hit);
  }
  AddMarkerHit(w, w.marker20, kHitMarker20, extra);
  AddMarkerHit(w, w.marker02, kHitMarker02, extra);
  AddMarkerHit(w, w.marker01, kHitMarker01, extra);
  for (const ScanHit& h : extra) out.push_back(h);
  if (w.dropped != 0) {
    std::lock_guard hold(scan.tables->lock);
    scan.tables->dropped_positions += w.dropped;
  }

  if (pending_carves_touch_chunk(scan.pending, chunk_lba)) {
    resolve_pending_carves(scan.pending, chunk, chunk_lba, [&scan](const CarveState& state) {
      if (!UpdateStoredHit(*scan.store, state)) UpdateHitList(scan.scratch, state);
    });
  }
  StoreChunkHits(*scan.store, out.data(), out.size(), chunk_lba);
  MarkChunkExamined(*scan.order, chunk_lba);
  CountExaminedChunk(*scan.stats, chunk_lba, scan.range_start, scan.range_count);
  PostScanStats(*scan.stats);
  return true;
}

}  // namespace trovium
