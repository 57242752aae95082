#pragma once
// The tags the memory manager's accounting and damage reports name blocks by:
// one list, so that a report can be traced to its owner.

#include <cstdint>

namespace trovium {

enum MemTag : uint16_t {
  kTagChunkQueue = 16,       // the deep scan's pooled chunk buffers
  kTagKnownTable = 52,       // table of known-file-start lists, one per chunk
  kTagKnownList = 75,        // one chunk's known file starts
  kTagSectorCopy = 226,      // the hit store's copies of boot sectors and partition tables
  kTagChunkMap = 234,        // the chunk map
  kTagHitTable = 403,        // table of hit lists, one per chunk
  kTagHitList = 404,         // one chunk's hits, and the chunk in progress
  kTagCollectedHits = 405,   // hits gathered across chunks; pending carves
  kTagCarveWindow = 406,     // the 64 MiB carve window
  kTagChunkMapCopy = 619,    // a copy of the chunk map for saving
};

}  // namespace trovium
