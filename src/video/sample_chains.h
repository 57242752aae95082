#pragma once
// Video samples found by their own length fields: an H.264/H.265 sample in a
// QuickTime file starts with the 32-bit length of its first unit, so samples
// written one after another form a chain of lengths that each point at the
// next. Chains of at least five such samples are kept.

#include <cstdint>
#include <vector>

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
  bool be32(uint64_t at, uint32_t& out) const;
};

// The sample positions of the chain from `start` (relative to the first
// part), as long as three links ahead fit the bytes and the bounds. With
// align8, the next sample starts at the link's end rounded up to 8 bytes.
std::vector<uint32_t> FollowSampleChain(const ChunkPair& bytes, uint64_t start, bool align8);

// Every chain of at least five samples that starts in the first part, each
// position taken once, followed on into the next part; at most `max_chains`
// (the rest are counted in `dropped`). A chain running on further is found
// again, from where it continues, by the next chunk's own search.
SampleTableList FindSampleChains(const ChunkPair& bytes, uint32_t max_chains, uint64_t& dropped);

}  // namespace trovium
