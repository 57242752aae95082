#include "video/sample_chains.h"

#include <algorithm>

#include "content/size_rule_read.h"

namespace trovium {
namespace {

bool LinkAt(ByteView buffer, uint64_t at, uint32_t& length) {
  if (at > buffer.size() || !Be32(buffer, static_cast<size_t>(at), length)) return false;
  return length > kChainMinLength && length < kChainMaxLength;
}

uint64_t NextSample(uint64_t at, uint32_t length, bool align8) {
  const uint64_t end = at + 4 + length;
  return align8 ? (end + 7) & ~uint64_t{7} : end;
}

}  // namespace

std::vector<uint32_t> FollowSampleChain(ByteView buffer, uint64_t start, bool align8) {
  std::vector<uint32_t> samples;
  uint64_t p = start;
  for (;;) {
    uint32_t l1 = 0, l2 = 0, l3 = 0;
    if (!LinkAt(buffer, p, l1)) break;
    const uint64_t p2 = NextSample(p, l1, align8);
    if (!LinkAt(buffer, p2, l2)) break;
    const uint64_t p3 = NextSample(p2, l2, align8);
    if (!LinkAt(buffer, p3, l3)) break;
    samples.push_back(static_cast<uint32_t>(p));
    p = p2;
  }
  return samples;
}

SampleTableList FindSampleChains(ByteView buffer, uint32_t max_chains, uint64_t& dropped) {
  SampleTableList found;
  const uint64_t starts = std::min<uint64_t>(kChainStartsBytes, buffer.size());
  std::vector<bool> taken(starts, false);
  const uint8_t* b = buffer.data();
  for (uint64_t i = 0; i + 4 <= buffer.size() && i < starts; ++i) {
    // A link's first byte is 0 and its second below 0x20: most bytes fail here.
    if (b[i] != 0 || b[i + 1] >= 0x20 || taken[i]) continue;
    uint32_t length = 0;
    if (!LinkAt(buffer, i, length)) continue;
    std::vector<uint32_t> chain = FollowSampleChain(buffer, i, false);
    if (chain.size() < kChainMinSamples) chain = FollowSampleChain(buffer, i, true);
    if (chain.size() < kChainMinSamples) continue;
    for (uint32_t at : chain)
      if (at < starts) taken[at] = true;
    if (found.tables.size() >= max_chains) {
      ++dropped;
      continue;
    }
    found.tables.push_back(std::move(chain));
  }
  return found;
}

}  // namespace trovium
