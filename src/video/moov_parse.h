#pragma once
// The movie-header parser: walks a "moov" box into a MoovRecord. Every count
// and size in the box is checked against the bytes that hold it; a header
// whose sample table cannot be read in full gives no record.

#include <cstdint>
#include <optional>

#include "core/byte_view.h"
#include "video/moov_record.h"

namespace trovium {

// `box` holds the bytes from the box header on (it may run on past the box);
// `position` is where that header stands on the device. Nothing when the box
// is not a complete "moov" with a 32-bit size, or when its first video track
// does not give at least 5 sample offsets, one for each sample size.
std::optional<MoovRecord> ParseMovieHeader(ByteView box, uint64_t position);

}  // namespace trovium
