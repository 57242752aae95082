#pragma once
// Video samples found by their own length fields: an H.264/H.265 sample in a
// QuickTime file starts with the 32-bit length of its first unit, so samples
// written one after another form a chain of lengths that each point at the
// next. Chains of at least five such samples are kept.

#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/byte_view.h"
#include "video/video_hits.h"

namespace trovium {

inline constexpr uint32_t kChainMinLength = 8192;       // exclusive bounds of a link
inline constexpr uint32_t kChainMaxLength = 0x200000;
inline constexpr uint32_t kChainMinSamples = 5;

// A chunk and, when the device goes on without a break, the chunk after it:
// read as one run of bytes without copying either.
struct ChunkPair {
  ByteView first;
  ByteView next;  // empty at the device's end or where the scan jumps
  uint64_t size() const { return first.size() + next.size(); }
  // The big-endian 32-bit value at `at`, across the two parts.
  bool be32(uint64_t at, uint32_t& out) const {
    if (at + 4 <= first.size()) {
      const uint8_t* b = first.data() + at;
      out = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
      return true;
    }
    return be32_across(at, out);
  }
  bool be32_across(uint64_t at, uint32_t& out) const;
};

// The sample positions of the chain from `start` (relative to the first
// part), as long as three links ahead fit the bytes and the bounds. With
// align8, the next sample starts at the link's end rounded up to 8 bytes.
std::vector<uint32_t> FollowSampleChain(const ChunkPair& bytes, uint64_t start, bool align8);

// Every chain of at least five samples that starts in the first part, each
// position taken once, followed on into the next part; at most `max_chains`
// (the rest are counted in `dropped`). A chain running on further is found
// again, from where it continues, by the next chunk's own search. With
// `candidates` (ascending: every position of the first part where
// LinkStartsAt holds and 4 bytes can be read) only those are tried;
// without, every position is looked at.
SampleTableList FindSampleChains(const ChunkPair& bytes, const std::vector<uint32_t>* candidates, uint32_t max_chains,
                                 uint64_t& dropped);

// A link's length lies in (8192, 0x200000): its first byte is 0, its second
// below 0x20, and it is not below 0x2001.
inline bool LinkStartsAt(const uint8_t* b) {
  if (b[0] != 0 || b[1] >= 0x20) return false;
  return b[1] != 0 || b[2] > 0x20 || (b[2] == 0x20 && b[3] != 0);
}

// Bit k set when LinkStartsAt(b + k), for k in 0..15; reads b[0..18].
inline unsigned LinkStarts16(const uint8_t* b) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi8(-1);
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 1));
  const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2));
  const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 3));
  const __m128i first_zero = _mm_cmpeq_epi8(v0, zero);
  const __m128i second_small = _mm_cmpeq_epi8(_mm_and_si128(v1, _mm_set1_epi8(static_cast<char>(0xE0))), zero);
  const __m128i second_nonzero = _mm_xor_si128(_mm_cmpeq_epi8(v1, zero), ones);
  const __m128i third_big = _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(v2, _mm_set1_epi8(0x20)), zero), ones);
  const __m128i third_edge =
      _mm_and_si128(_mm_cmpeq_epi8(v2, _mm_set1_epi8(0x20)), _mm_xor_si128(_mm_cmpeq_epi8(v3, zero), ones));
  const __m128i large_enough = _mm_or_si128(second_nonzero, _mm_or_si128(third_big, third_edge));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_and_si128(first_zero, _mm_and_si128(second_small, large_enough))));
#else
  unsigned mask = 0;
  for (unsigned k = 0; k < 16; ++k)
    if (LinkStartsAt(b + k)) mask |= 1u << k;
  return mask;
#endif
}

}  // namespace trovium
