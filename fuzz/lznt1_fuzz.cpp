// Any bytes as one LZNT1 compression unit, decompressed into a unit whose
// size comes from the first byte: nothing is written past the unit, and no
// chunks at all give zeros.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fs/lznt1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovium;
  if (size < 1) return 0;
  const size_t unit = (size_t{data[0]} % 17) * 4096 + (data[0] & 0x80 ? 100 : 0);  // 0 to 64 KiB, some uneven
  const ByteView in(data + 1, size - 1);
  // A guard after the unit: nothing may be written there.
  std::vector<uint8_t> out(unit + 64, 0xA5);
  const Lznt1Result r = Lznt1DecompressUnit(in, out.data(), unit);
  for (size_t i = unit; i < out.size(); ++i)
    if (out[i] != 0xA5) __builtin_trap();
  if (r == Lznt1Result::kOk && unit > 0 && in.size() < 2) {
    for (size_t i = 0; i < unit; ++i)
      if (out[i] != 0) __builtin_trap();  // no chunk: all zeros
  }
  return 0;
}
