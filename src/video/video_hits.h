#pragma once
// What the video fragment scans keep beside their hits: the parsed movie
// headers, the media-data boxes, the sample positions found by content and
// the transport-stream runs. A hit of kind 201..208 names its entry by
// index + 1 in its payload. Only the scan's handler thread writes the tables;
// the rebuild reads them on the same thread after the scan.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "io/scan_hit.h"
#include "video/moov_record.h"
#include "video/mts_run.h"

namespace trovium {

inline constexpr uint8_t kHitFtyp = 200;
inline constexpr uint8_t kHitMoov = 201;
inline constexpr uint8_t kHitMdat = 202;
inline constexpr uint8_t kHitSampleChains = 203;
inline constexpr uint8_t kHitMarker20 = 204;
inline constexpr uint8_t kHitMarker02 = 205;
inline constexpr uint8_t kHitMarker01 = 206;

// Sample positions are everywhere on a device (00 00 01 occurs in any data),
// so what one chunk and the whole scan may keep is bounded; the rest is
// counted as dropped.
inline constexpr uint32_t kMarkerPositionsPerChunk = 1u << 16;  // per marker list, one per 128 bytes
inline constexpr uint32_t kChainsPerChunk = 4096;
inline constexpr uint64_t kSamplePositionsTotal = uint64_t{1} << 25;  // 128 MiB of positions

struct MdatRecord {
  uint64_t position = 0;  // byte position of the box on the device
  uint64_t box_size = 0;  // the 32-bit size, or the 64-bit one that follows a size of 1
};

// Positions relative to the hit's first byte (its LBA × 512), ascending within a table.
using SampleOffsetTable = std::vector<uint32_t>;
struct SampleTableList {
  std::vector<SampleOffsetTable> tables;
};

struct VideoHitTables {
  std::vector<MoovRecord> moovs;          // 201
  std::vector<MdatRecord> mdats;          // 202
  std::vector<SampleTableList> samples;   // 203..206
  std::vector<MtsRun> runs;               // 207, 208
  uint64_t sample_positions = 0;          // kept in `samples`
  uint64_t dropped_positions = 0;         // over a bound: not kept
  uint64_t dropped_chains = 0;
  mutable std::mutex lock;                // held by writers and by readers off the scan thread
};

// The scan's instance.
VideoHitTables& CurrentVideoHits();
void ResetVideoHits(VideoHitTables& tables);

// Each answers the payload (index + 1) naming the new entry.
uint64_t AddMoovRecord(VideoHitTables& tables, MoovRecord record);
uint64_t AddMdatRecord(VideoHitTables& tables, MdatRecord record);
uint64_t AddMtsRun(VideoHitTables& tables, const MtsRun& run);
// Keeps what the total bound allows of `list` (whole tables while they fit,
// then the start of the next); 0 when nothing was kept.
uint64_t AddSampleTables(VideoHitTables& tables, SampleTableList list);

// The entry a hit names, or null. Valid until the tables change.
const MoovRecord* HitMoovRecord(const VideoHitTables& tables, const ScanHit& hit);
const MdatRecord* HitMdatRecord(const VideoHitTables& tables, const ScanHit& hit);
const SampleTableList* HitSampleTables(const VideoHitTables& tables, const ScanHit& hit);
const MtsRun* HitMtsRun(const VideoHitTables& tables, const ScanHit& hit);

}  // namespace trovium
