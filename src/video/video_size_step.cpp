#include "video/video_size_step.h"

#include "content/size_rule_read.h"
#include "video/moov_parse.h"
#include "video/video_hits.h"

namespace trovium {
namespace {

// The header is read first for the box size, then the whole box; `offset`
// is where the box starts inside its first sector throughout.
uint32_t MovieHeaderStep(const CarveBuffer& buffer, CarveState& state) {
  ByteView view;
  if (state.phase == 0) {
    const uint32_t read = ReadCarveAt(buffer, state, state.offset, 8, view);
    if (read != kCarveReadDone) return ReadFailure(read);
    uint32_t size = 0;
    if (!Be32(view, 0, size) || size < 8 || size >= kMoovLargest) return kCarveInvalid;
    state.phase = 1;
    state.read_length = size;
  }
  const uint32_t read = read_carve_bytes(state, buffer, view);
  if (read != kCarveReadDone) return ReadFailure(read);
  std::optional<MoovRecord> record = ParseMovieHeader(view, state.first_lba * kCarveSectorBytes + state.offset);
  if (!record || record->sample_offsets.empty()) return kCarveInvalid;
  state.size = record->sample_offsets.back();
  state.record = AddMoovRecord(CurrentVideoHits(), std::move(*record));
  return kCarveSized;
}

}  // namespace

uint32_t VideoSizeStep(const uint8_t* buffer, uint64_t length, CarveState& state, uint64_t buffer_lba) {
  if (state.code != kHitMoov) return determine_size(buffer, length, state, buffer_lba);
  const CarveBuffer view{buffer, length, buffer_lba};
  state.status = MovieHeaderStep(view, state);
  return state.status;
}

}  // namespace trovium
