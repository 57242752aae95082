// Any bytes as a "moov" box: a record is made only from a box that lies
// wholly inside the input, and never holds more sample offsets than the box
// has bytes.

#include <cstddef>
#include <cstdint>

#include "video/moov_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovium;
  const auto record = ParseMovieHeader(ByteView(data, size), 0x1000);
  if (!record) return 0;
  if (record->position != 0x1000) __builtin_trap();
  if (record->moov_size < 8 || record->moov_size > size) __builtin_trap();
  if (record->sample_offsets.size() < 5 || record->sample_offsets.size() > record->moov_size) __builtin_trap();
  if (record->sample_sizes.size() != record->sample_offsets.size()) __builtin_trap();
  return 0;
}
