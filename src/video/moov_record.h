#pragma once
// What a parsed "moov" box tells about the movie it describes: where the box
// stands, when the movie was made, how long it runs and where each sample of
// its first video track lies inside the file as it was written.

#include <cstdint>
#include <vector>

#include "core/time_text.h"

namespace trovium {

struct MoovRecord {
  uint64_t position = 0;       // byte position of the box on the device
  uint32_t moov_size = 0;      // the box size from its header
  PackedTime created = 0;      // local time; 0 when the header holds none
  uint32_t duration_seconds = 0;
  // File offsets of the video samples, in order. Kept whole: a "co64" chunk
  // offset may lie past 4 GiB.
  std::vector<uint64_t> sample_offsets;
  // Their sizes, one for each offset.
  std::vector<uint32_t> sample_sizes;
};

}  // namespace trovium
