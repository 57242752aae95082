#pragma once
// LZNT1, the compression of NTFS compression units: a unit is a sequence of
// chunks, each standing for 4096 bytes of data.

#include <cstddef>
#include <cstdint>

#include "core/byte_view.h"

namespace trovium {

inline constexpr size_t kLznt1ChunkBytes = 4096;

enum class Lznt1Result {
  kOk,
  kBadHeader,        // a chunk header without the signature, or a length past the input
  kBadDisplacement,  // a back reference to before the chunk's start
  kTruncated,        // a chunk ends inside a token
  kOverrun,          // more data than the chunk or the unit holds
};

// Decompresses the chunks in `in` into `out` (the whole unit, `out_size`
// bytes). The chunks end at a zero header or at the end of `in`; each chunk
// fills its 4096 bytes, zeros after what it holds, and the part of `out` that
// no chunk reaches is zeros. Nothing is read outside `in` or written outside
// `out`.
Lznt1Result Lznt1DecompressUnit(ByteView in, uint8_t* out, size_t out_size);

}  // namespace trovium
