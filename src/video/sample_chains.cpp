/*
 * Finds video samples chained by their own length fields. FollowSampleChain steps from link to
 * link and keeps a position only once it and the two links after it hold in-bound lengths.
 * FindSampleChains tries each possible start in the first part and marks every position of a kept
 * chain in a per-thread bitmap, so a later start inside that chain is skipped. ChunkPair's
 * be32_across reads values that straddle the two parts.
 */
#include "video/sample_chains.h"

#include <algorithm>


#include "content/size_rule_read.h"

namespace trovium {

bool ChunkPair::be32_across(uint64_t at, uint32_t& out) const {
  const uint64_t split = first.size();
  if (at + 4 <= split) return Be32(first, static_cast<size_t>(at), out);
  if (at >= split) return at - split <= next.size() && Be32(next, static_cast<size_t>(at - split), out);
  uint32_t v = 0;
  // The value straddles the split, so it is built byte by byte: for at = split - 2, two bytes come
  // from first and two from next.
  for (uint64_t k = at; k < at + 4; ++k) {
    uint8_t b = 0;
    if (!(k < split ? first.u8(static_cast<size_t>(k), b) : next.u8(static_cast<size_t>(k - split), b))) return false;
    v = (v << 8) | b;
  }
  out = v;
  return true;
}

namespace {

bool LinkAt(const ChunkPair& bytes, uint64_t at, uint32_t& length) {
  if (!bytes.be32(at, length)) return false;
  // The bounds are exclusive: a length of 8192 ends the chain and 8193 is a link.
  return length > kChainMinLength && length < kChainMaxLength;
}

uint64_t NextSample(uint64_t at, uint32_t length, bool align8) {
  const uint64_t end = at + 4 + length;
  // For example, at 0 with length 8193 ends at 8197; with align8 the next sample starts at 8200.
  return align8 ? (end + 7) & ~uint64_t{7} : end;
}

}  // namespace

std::vector<uint32_t> FollowSampleChain(const ChunkPair& bytes, uint64_t start, bool align8) {
  std::vector<uint32_t> samples;
  uint64_t p = start;
  for (;;) {
    uint32_t l1 = 0, l2 = 0, l3 = 0;
    if (!LinkAt(bytes, p, l1)) break;
    const uint64_t p2 = NextSample(p, l1, align8);
    if (!LinkAt(bytes, p2, l2)) break;
    const uint64_t p3 = NextSample(p2, l2, align8);
    if (!LinkAt(bytes, p3, l3)) break;
    // A position is kept only after the two links after it were checked, so the chain's last two
    // links are never listed themselves.
    samples.push_back(static_cast<uint32_t>(p));
    p = p2;
  }
  return samples;
}

SampleTableList FindSampleChains(const ChunkPair& bytes, const std::vector<uint32_t>* candidates, uint32_t max_chains,
                                 uint64_t& dropped) {
  SampleTableList found;
  const ByteView first = bytes.first;
  const uint64_t starts = first.size();
  if (starts == 0) return found;
  // Reused from chunk to chunk: a fresh bitmap per chunk costs page faults.
  thread_local std::vector<uint64_t> taken;
  taken.assign((starts + 63) / 64, 0);
  const auto is_taken = [&](uint64_t at) { return (taken[at / 64] >> (at % 64)) & 1; };
  const auto try_start = [&](uint64_t i) {
    if (is_taken(i)) return;
    std::vector<uint32_t> chain = FollowSampleChain(bytes, i, false);
    // The 8-byte-aligned layout is tried only when the packed one gives too short a chain.
    if (chain.size() < kChainMinSamples) chain = FollowSampleChain(bytes, i, true);
    if (chain.size() < kChainMinSamples) return;
    // Positions are marked before the max_chains check, so a dropped chain still blocks restarts
    // inside it; positions in the next part are not marked.
    for (uint32_t at : chain)
      if (at < starts) taken[at / 64] |= uint64_t{1} << (at % 64);
    if (found.tables.size() >= max_chains) {
      ++dropped;
      return;
    }
    found.tables.push_back(std::move(chain));
  };
  if (candidates != nullptr) {
    for (uint32_t at : *candidates)
      if (at < starts) try_start(at);
    // The last positions, whose length runs on into the next part.
    for (uint64_t i = starts >= 3 ? starts - 3 : 0; i < starts; ++i) {
      uint32_t length = 0;
      if (LinkAt(bytes, i, length)) try_start(i);
    }
    return found;
  }
  const uint8_t* b = first.data();
  uint64_t i = 0;
  // Sixteen positions at a time while 19 bytes can be read in the first part,
  // then one by one across into the next.
  for (; i + 19 <= starts; i += 16) {
    unsigned mask = LinkStarts16(b + i);
    while (mask != 0) {
      try_start(i + static_cast<unsigned>(__builtin_ctz(mask)));
      mask &= mask - 1;
    }
  }
  for (; i < starts; ++i) {
    uint32_t length = 0;
    if (LinkAt(bytes, i, length)) try_start(i);
  }
  return found;
}

}  // namespace trovium
