#pragma once
// One chunk of the MOV/MP4 fragment scan: every byte position is looked at
// for box headers ("ftyp" at a sector start, "moov", "mdat") and for the
// sample markers that are switched on; photos that start at a sector start
// are carved as in the deep scan. The sample chains of a chunk are looked for
// once the chunk after it has been read (FindChunkChains).

#include <cstdint>
#include <functional>

#include "core/byte_view.h"
#include "io/progress.h"
#include "scan/chunk_order.h"
#include "scan/hit_store.h"
#include "scan/pending_carves.h"
#include "video/video_hits.h"

namespace trovium {

// Which sample finders run.
struct SampleFinders {
  bool chains = false;    // 203: chains of length fields
  bool marker20 = false;  // 204: 32-bit values 32, 36, 40
  bool marker02 = false;  // 205: 32-bit value 2
  bool marker01 = false;  // 206: bytes 00 00 01
};

// Chain starts noted per chunk; a chunk with more is searched whole.
inline constexpr size_t kChainStartsPerChunk = 1u << 20;

// Largest ftyp box kept as a file start.
inline constexpr uint32_t kFtypLargest = 510;

struct VideoChunkScan {
  HitStore* store = nullptr;
  ChunkOrder* order = nullptr;
  ScanStats* stats = nullptr;
  VideoHitTables* tables = nullptr;
  SampleFinders finders;
  // As for the deep scan's examination: the range asked for (0: whole chunks
  // count) and the wait for the reader's fill.
  uint64_t range_start = 0;
  uint64_t range_count = 0;
  std::function<uint64_t(uint64_t sectors)> await_sectors;
  HitList scratch{MemAllocator<ScanHit>(kTagHitList)};
  // Where sample chains may start in the chunk examined last, found on the
  // way; not complete when there were more than the bound.
  std::vector<uint32_t> chain_starts;
  bool chain_starts_complete = false;
  PendingCarves pending;  // size_step is VideoSizeStep

  VideoChunkScan();
};

// The sample chains that start in the chunk at chunk_lba, followed on into
// `next` (the chunk after it, or empty): they become the payload of the
// chunk's stored hit 203. `starts`: the chunk's chain_starts when complete,
// else null (every position is tried). False when none were found.
bool FindChunkChains(VideoChunkScan& scan, ByteView chunk, uint64_t chunk_lba, ByteView next,
                     const std::vector<uint32_t>* starts = nullptr);

// Examines the chunk (at most 8 MiB of whole sectors) at chunk_lba, stores its
// hit list, finishes the carves waiting for it, marks it examined and counts
// its sectors. False when the scan is not set up or the chunk is empty.
bool ScanVideoChunk(VideoChunkScan& scan, ByteView chunk, uint64_t chunk_lba);

}  // namespace trovium
