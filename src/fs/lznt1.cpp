#include "fs/lznt1.h"

#include <algorithm>
#include <cstring>

namespace trovium {

namespace {

constexpr uint16_t kChunkCompressed = 0x8000;
constexpr uint16_t kChunkSignatureMask = 0x7000;
constexpr uint16_t kChunkSignature = 0x3000;
constexpr uint16_t kChunkLengthMask = 0x0FFF;
constexpr size_t kMinMatch = 3;

// One compressed chunk: flag bytes, each announcing eight items, an item being
// a literal byte or a 16-bit back reference. The split of a reference into
// displacement and length moves with the position in the chunk: the further
// in, the more bits the displacement takes.
Lznt1Result DecompressChunk(ByteView in, uint8_t* out, size_t room, size_t& produced) {
  size_t at = 0;
  size_t pos = 0;
  while (at < in.size()) {
    const uint8_t tags = in.u8_or0(at++);
    for (int bit = 0; bit < 8 && at < in.size(); ++bit) {
      if (((tags >> bit) & 1) == 0) {
        if (pos >= room) return Lznt1Result::kOverrun;
        out[pos++] = in.u8_or0(at++);
        continue;
      }
      uint16_t token = 0;
      if (!in.le16(at, token)) return Lznt1Result::kTruncated;
      at += 2;
      if (pos == 0) return Lznt1Result::kBadDisplacement;
      unsigned shift = 0;
      for (size_t i = pos - 1; i >= 0x10; i >>= 1) ++shift;
      const size_t length = (token & (0x0FFFu >> shift)) + kMinMatch;
      const size_t displacement = (size_t{token} >> (12 - shift)) + 1;
      if (displacement > pos) return Lznt1Result::kBadDisplacement;
      if (length > room - pos) return Lznt1Result::kOverrun;
      // Byte by byte: a reference may overlap what it produces.
      for (size_t i = 0; i < length; ++i, ++pos) out[pos] = out[pos - displacement];
    }
  }
  produced = pos;
  return Lznt1Result::kOk;
}

}  // namespace

Lznt1Result Lznt1DecompressUnit(ByteView in, uint8_t* out, size_t out_size) {
  if (out_size) std::memset(out, 0, out_size);
  size_t at = 0;
  size_t done = 0;
  while (at < in.size()) {
    uint16_t header = 0;
    if (!in.le16(at, header)) return Lznt1Result::kTruncated;
    if (header == 0) break;  // the end of the unit's chunks
    if ((header & kChunkSignatureMask) != kChunkSignature) return Lznt1Result::kBadHeader;
    const size_t length = (header & kChunkLengthMask) + size_t{1};
    const ByteView body = in.sub(at + 2, length);
    if (body.size() != length) return Lznt1Result::kBadHeader;
    if (done >= out_size) return Lznt1Result::kOverrun;
    const size_t room = std::min(kLznt1ChunkBytes, out_size - done);
    if (header & kChunkCompressed) {
      size_t produced = 0;
      const Lznt1Result r = DecompressChunk(body, out + done, room, produced);
      if (r != Lznt1Result::kOk) return r;
    } else {
      if (length > room) return Lznt1Result::kOverrun;
      std::memcpy(out + done, body.data(), length);
    }
    done += kLznt1ChunkBytes;  // a chunk that holds less is padded with zeros
    at += 2 + length;
  }
  return Lznt1Result::kOk;
}

}  // namespace trovium
