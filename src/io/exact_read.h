#pragma once
// Reads that lose nothing readable on a failing source. A request that fails
// is split until every readable sector is read and only the unreadable ones
// stay zero; the unreadable sectors go into the source's bad-sector map and
// are never asked of the device again in this run.

#include <cstdint>
#include <vector>

#include "io/bad_sector_map.h"
#include "io/sector_source.h"

namespace trovium {

// ReadSectors, sector-exact: a failed read is split in halves down to single
// sectors. Sectors past lastLba are cut (zeros, not listed). `unreadable`
// (when given) receives the merged unreadable ranges of the request, known
// ones included. True when every sector of the uncut request was read.
bool ReadSectorsExact(uint32_t count, CSectorSource& source, void* dest, uint64_t lba,
                      std::vector<SectorRange>* unreadable = nullptr);

// How a long sequential read stands after its last piece: the sectors to skip
// after the next failure (0 while reads succeed). Carried from one call of
// ReadSectorsSkipping to the next along one pass.
struct SkipState {
  uint64_t skip = 0;
  uint64_t next_lba = 0;  // where the pass goes on; a read elsewhere starts afresh
  uint64_t ahead = 0;     // sectors of the last skip past the end of its request: skipped first by the next
  uint64_t leap = 0;      // deep in a hole: how far the last probe ahead reached past its request
};

inline constexpr uint64_t kFirstSkipSectors = 128;    // 64 KiB after a first failure
inline constexpr uint64_t kMaxSkipSectors = 1 << 15;  // doubling stops at 16 MiB
// Deep in a hole (the skip at its largest) a request is decided by one probe
// further ahead, the distance doubling up to 1 GiB: a failing probe takes
// everything up to it as unreadable, a readable one has the hole's end
// searched between the two. A hole costs failing reads by the logarithm of
// its size.
inline constexpr uint64_t kMaxLeapSectors = 1 << 21;
// A stretch longer than this between two unreadable sectors, left after
// trimming a skipped area from both sides, is taken as unreadable without
// reading its inside: a hole costs a few failing reads, not one per sector.
inline constexpr uint64_t kExactStretchSectors = 1024;

// ReadSectorsInPieces for long sequential reading (the deep scan). A failing
// piece is not split at once: the reader skips ahead (the skip doubling while
// reads keep failing, and going on into the next request of the pass) and,
// at the end of the request, trims each skipped area from both sides and
// reads what lies between exactly (up to kExactStretchSectors). on_piece publishes only sectors that are final, so
// a skipped area holds the publication back until it is trimmed. Read-error
// counters see one read of the whole request.
bool ReadSectorsSkipping(uint32_t count, uint32_t piece_sectors, CSectorSource& source, void* dest, uint64_t lba,
                         SkipState& state, const PieceReady& on_piece,
                         std::vector<SectorRange>* unreadable = nullptr);

}  // namespace trovium
