#pragma once
// The size step of the video fragment scan: the movie-header rule (201)
// beside the carving rules of every other type. Its record goes into
// CurrentVideoHits(); the state's `record` names it.

#include <cstdint>

#include "content/carve.h"

namespace trovium {

// A "moov" box this large or larger is not read.
inline constexpr uint32_t kMoovLargest = 0x2000000;

uint32_t VideoSizeStep(const uint8_t* buffer, uint64_t length, CarveState& state, uint64_t buffer_lba);

}  // namespace trovium
