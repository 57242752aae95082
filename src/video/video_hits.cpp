/*
 * Keeps the side tables behind video scan hits. Each Add function appends under the lock and
 * returns the entry's 1-based index, which becomes the hit's payload; 0 means nothing was stored.
 * The Hit accessors map a hit back through its kind and payload and return null for another kind
 * or a payload out of range. They take no lock.
 */
#include "video/video_hits.h"

namespace trovium {
namespace {

template <typename T>
const T* Entry(const std::vector<T>& table, uint64_t payload) {
  // Payload 1 is table[0]; payload 0 or past the end gives null.
  return payload == 0 || payload > table.size() ? nullptr : &table[payload - 1];
}

}  // namespace

VideoHitTables& CurrentVideoHits() {
  static VideoHitTables tables;
  return tables;
}

void ResetVideoHits(VideoHitTables& tables) {
  std::lock_guard hold(tables.lock);
  // Pointers returned earlier by the accessors no longer point at live entries after this.
  tables.moovs = {};
  tables.mdats = {};
  tables.samples = {};
  tables.runs = {};
  tables.sample_positions = 0;
  tables.dropped_positions = 0;
  tables.dropped_chains = 0;
}

uint64_t AddMoovRecord(VideoHitTables& tables, MoovRecord record) {
  std::lock_guard hold(tables.lock);
  tables.moovs.push_back(std::move(record));
  return tables.moovs.size();
}

uint64_t AddMdatRecord(VideoHitTables& tables, MdatRecord record) {
  std::lock_guard hold(tables.lock);
  tables.mdats.push_back(record);
  return tables.mdats.size();
}

uint64_t AddMtsRun(VideoHitTables& tables, const MtsRun& run) {
  std::lock_guard hold(tables.lock);
  tables.runs.push_back(run);
  return tables.runs.size();
}

uint64_t AddSampleTables(VideoHitTables& tables, SampleTableList list) {
  std::lock_guard hold(tables.lock);
  SampleTableList kept;
  for (SampleOffsetTable& t : list.tables) {
    // Room is taken per table. For example, with 10 positions left a table of 15 is cut to 10, 5
    // are counted as dropped, and every later table is emptied and skipped.
    const uint64_t room = kSamplePositionsTotal - tables.sample_positions;
    if (t.size() > room) {
      tables.dropped_positions += t.size() - room;
      t.resize(room);
    }
    if (t.empty()) continue;
    tables.sample_positions += t.size();
    kept.tables.push_back(std::move(t));
  }
  // Returns 0 when every table was empty or cut away, so FindChunkChains reports no hit.
  if (kept.tables.empty()) return 0;
  tables.samples.push_back(std::move(kept));
  return tables.samples.size();
}

const MoovRecord* HitMoovRecord(const VideoHitTables& tables, const ScanHit& hit) {
  return hit.kind == kHitMoov ? Entry(tables.moovs, hit.payload) : nullptr;
}

const MdatRecord* HitMdatRecord(const VideoHitTables& tables, const ScanHit& hit) {
  return hit.kind == kHitMdat ? Entry(tables.mdats, hit.payload) : nullptr;
}

const SampleTableList* HitSampleTables(const VideoHitTables& tables, const ScanHit& hit) {
  // Hit kinds from kHitSampleChains through kHitMarker01 all index the samples table.
  return hit.kind >= kHitSampleChains && hit.kind <= kHitMarker01 ? Entry(tables.samples, hit.payload) : nullptr;
}

const MtsRun* HitMtsRun(const VideoHitTables& tables, const ScanHit& hit) {
  return hit.kind == kMtsStreamStartRun || hit.kind == kMtsMidStreamRun ? Entry(tables.runs, hit.payload) : nullptr;
}

}  // namespace trovium
