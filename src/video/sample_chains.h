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
// Each chunk looks for the chains that start in it, followed on through the
// chunk after it; a chain running on further is found again, from where it
// continues, by the next chunk's own search (positions are merged later).
inline constexpr uint64_t kChainStartsBytes = 0x800000;
inline constexpr uint32_t kChainReadBytes = 0x1000000;  // what the rule reads from a chunk's start

// The sample positions of the chain from `start` (relative to the buffer),
// as long as three links ahead fit the buffer and the bounds. With
// align8, the next sample starts at the link's end rounded up to 8 bytes.
std::vector<uint32_t> FollowSampleChain(ByteView buffer, uint64_t start, bool align8);

// Every chain of at least five samples that starts in the first 8 MiB of
// `buffer`, each position taken once; at most `max_chains` (the rest are
// counted in `dropped`).
SampleTableList FindSampleChains(ByteView buffer, uint32_t max_chains, uint64_t& dropped);

}  // namespace trovium
