#pragma once
// Runs of consistent MPEG transport-stream packets (192-byte packets: a
// 4-byte time stamp and a 188-byte packet, as camcorders write them) found
// while the device is read chunk by chunk, and how runs are chained back into
// files by the continuity counters of the stream's packet identifiers.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/byte_view.h"
#include "store/file_record.h"

namespace trovium {

inline constexpr uint8_t kMtsStreamStartRun = 207;  // the run began with a stream start
inline constexpr uint8_t kMtsMidStreamRun = 208;    // the run began in the middle of a stream
inline constexpr uint32_t kMtsBlockBytes = 0x60000;  // 2048 packets
inline constexpr uint32_t kMtsNoCounter = 0xFFFFFFFF;
// Tracked packet identifiers, in this order.
inline constexpr std::array<uint16_t, 4> kMtsTrackedPids = {0x0000, 0x1011, 0x1100, 0x1200};

struct MtsRun {
  uint32_t state = 0;          // 0 searching, 1 run from a stream start, 2 run from mid-stream
  uint64_t start_lba = 0;      // first sector of the run
  uint32_t start_offset = 0;   // offset of the first packet in the first block (0, 64 or 128)
  uint64_t end_position = 0;   // bytes from start_lba to the run's end
  std::array<uint32_t, 4> first_cc{kMtsNoCounter, kMtsNoCounter, kMtsNoCounter, kMtsNoCounter};
  uint64_t end_lba = 0;        // first sector after the run
  uint32_t end_used = 0;       // consistent bytes in the last examined block
  std::array<uint32_t, 4> last_cc{kMtsNoCounter, kMtsNoCounter, kMtsNoCounter, kMtsNoCounter};
};

using MtsRunSink = std::function<void(const MtsRun& run, uint8_t kind)>;

// Follows the stream over the chunks of one scan. It keeps the bytes it has
// not finished with, so a run or a block crossing a chunk's end is followed on.
struct MtsRunFollower {
  std::vector<uint8_t> carry;  // unexamined bytes from carry_lba on
  uint64_t carry_lba = 0;
  bool have_carry = false;
  MtsRun run;                  // the run in progress (state 0: searching)
  uint64_t runs_found = 0;
};

// Feeds the next chunk of the scan (whole sectors). A chunk that does not
// follow on from the last one ends what was in progress there: an open run is
// emitted with what was checked of it.
void FollowMtsChunk(MtsRunFollower& follower, ByteView chunk, uint64_t chunk_lba, const MtsRunSink& emit);

// The scan ended: an open run is emitted with what was checked of it.
void FinishMtsRuns(MtsRunFollower& follower, const MtsRunSink& emit);

// Chains runs (in hit order) into files: records of type "mts" with one
// extent per run, each over 1 MiB, named "0x%x.mts" after the first run's
// start sector. Records are not yet placed in a volume (index 0, parent 88).
std::vector<FileRecord> ChainMtsRuns(std::vector<MtsRun> runs);

}  // namespace trovium
