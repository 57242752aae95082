/*
 * Keeps the deep scan's findings as a table of per-chunk list pointers in managed memory, with
 * each list placed by MakeList and destroyed by DropList. Hits name side-table entries through
 * payload index + 1: AddSectorCopy and AddRecordSummary return that payload, and the lookups check
 * both kind and range. CreateHitStore must come before StoreChunkHits, CollectHits and the carve
 * updates. The known-file-start table has its own create and release, and ReleaseHitStore frees it
 * too.
 */
#include "scan/hit_store.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "core/memory_tags.h"
#include "io/struct_kind.h"
#include "scan/chunk_map.h"

namespace trovium {
namespace {


template <class List>
List** MakeTable(uint64_t count, uint16_t tag) {
  // Zero or more than kMaxScanChunks entries yield null, which callers treat as failure.
  if (count == 0 || count > kMaxScanChunks) return nullptr;
  return static_cast<List**>(MemTryAlloc(count * sizeof(List*), tag));
}

template <class List>
List* MakeList(uint16_t tag) {
  // The list's allocator carries the same tag, so its element storage is counted under that tag as
  // well.
  return new (MemAlloc(sizeof(List), tag)) List(MemAllocator<typename List::value_type>(tag));
}

template <class List>
void DropList(List* list) {
  if (list == nullptr) return;
  // The list was built with placement new, so its destructor runs explicitly before the raw block
  // goes back through MemFree.
  list->~List();
  MemFree(list);
}

}  // namespace

HitStore& CurrentHitStore() {
  static HitStore store;
  return store;
}

bool CreateHitStore(HitStore& store, uint64_t device_sectors) {
  // ReleaseHitStore takes the lock itself, so it runs before the lock_guard below.
  ReleaseHitStore(store);
  uint64_t count = ChunkCountFor(device_sectors);
  std::lock_guard hold(store.lock);
  store.ChunkHits = MakeTable<HitList>(count, kTagHitTable);
  if (store.ChunkHits == nullptr) return false;
  store.chunk_count = count;
  return true;
}

void ReleaseHitStore(HitStore& store) {
  {
    std::lock_guard hold(store.lock);
    for (uint64_t i = 0; i < store.chunk_count; ++i) DropList(store.ChunkHits[i]);
    MemFree(store.ChunkHits);
    store.ChunkHits = nullptr;
    store.chunk_count = 0;
    store.sector_copies.clear();
    // shrink_to_fit gives the side-table memory back rather than only emptying the tables.
    store.sector_copies.shrink_to_fit();
    store.record_summaries.clear();
    store.record_summaries.shrink_to_fit();
  }
  // Runs after the lock is dropped; the known-start table is not guarded by store.lock.
  ReleaseKnownFileStarts(store);
}

uint64_t AddSectorCopy(HitStore& store, const uint8_t* sector) {
  std::lock_guard hold(store.lock);
  SectorCopy& copy = store.sector_copies.emplace_back();
  std::memcpy(copy.data(), sector, copy.size());
  // The size after appending is index + 1, which is the payload form. The first copy gets payload
  // 1, and 0 stays "none".
  return store.sector_copies.size();
}

uint64_t AddRecordSummary(HitStore& store, FileRecordSummary summary) {
  std::lock_guard hold(store.lock);
  store.record_summaries.push_back(std::move(summary));
  return store.record_summaries.size();
}

const uint8_t* HitSectorCopy(const HitStore& store, const ScanHit& hit) {
  // No lock is taken here, since readers running beside the handler hold store.lock themselves.
  // For example, payload 3 with only two copies yields null.
  if (!HitKeepsSectorCopy(hit.kind) || hit.payload == 0 || hit.payload > store.sector_copies.size()) return nullptr;
  return store.sector_copies[hit.payload - 1].data();
}

const FileRecordSummary* HitRecordSummary(const HitStore& store, const ScanHit& hit) {
  if (hit.kind != StructKind::kNtfsFileRecord || hit.payload == 0 || hit.payload > store.record_summaries.size()) return nullptr;
  return &store.record_summaries[hit.payload - 1];
}

bool StoreChunkHits(HitStore& store, const ScanHit* hits, size_t count, uint64_t chunk_lba) {
  // A chunk_lba of 3 × kChunkSectors maps to entry 3.
  uint64_t index = chunk_lba / kChunkSectors;
  if (index >= store.chunk_count) return false;
  // The list is filled before the lock is taken, so copying does not hold it. Swapping it in under
  // the lock shows a reader either the old list or the new one.
  HitList* list = MakeList<HitList>(kTagHitList);
  // An empty list is still stored, which tells an examined chunk without hits apart from an
  // unexamined (null) one.
  if (count != 0) list->assign(hits, hits + count);
  std::lock_guard hold(store.lock);
  DropList(store.ChunkHits[index]);
  store.ChunkHits[index] = list;
  return true;
}

const HitList* ChunkHitList(const HitStore& store, uint64_t index) {
  return index < store.chunk_count ? store.ChunkHits[index] : nullptr;
}

void CollectHits(const HitStore& store, HitList& out, bool structuresOnly, bool withinVolume, uint64_t start_lba,
                 uint64_t sector_count) {
  // Within a volume only the chunks that overlap it can hold its hits.
  uint64_t first = 0, end = store.chunk_count;
  if (withinVolume) {
    if (sector_count == 0) return;
    first = start_lba / kChunkSectors;
    // The last LBA saturates at UINT64_MAX where start + count − 1 would overflow. For example,
    // start 100 and count 50 give last_lba 149, so the walk stops after chunk 149 / kChunkSectors.
    const uint64_t last_lba = sector_count - 1 > UINT64_MAX - start_lba ? UINT64_MAX : start_lba + sector_count - 1;
    end = std::min(end, last_lba / kChunkSectors + 1);
  }
  for (uint64_t i = first; i < end; ++i) {
    const HitList* list = store.ChunkHits[i];
    if (list == nullptr) continue;
    for (const ScanHit& hit : *list) {
      if (structuresOnly && !IsStructureKind(hit.kind)) continue;
      // Comparing hit.lba − start_lba against the count avoids the overflow that start_lba +
      // sector_count could cause.
      if (withinVolume && (hit.lba < start_lba || hit.lba - start_lba >= sector_count)) continue;
      out.push_back(hit);
    }
  }
}

bool UpdateHitList(HitList& list, const CarveState& state) {
  for (ScanHit& hit : list) {
    if (hit.lba != state.first_lba) continue;
    // A video record finishes only its own hit; a file carve never lands on
    // a video hit that shares its sector.
    const bool video_hit = hit.kind >= 200 && hit.kind <= 209;
    const bool video_state = state.code >= 200 && state.code <= 209;
    // When neither side is in 200–209, any kind at this LBA matches. Otherwise the kinds must be
    // equal.
    if ((video_hit || video_state) && hit.kind != state.code) continue;
    hit.sub = static_cast<uint8_t>(state.status & 0xFF);
    // Codes 201 and 203 keep the hit's kind and store the record number. Every other code replaces
    // the kind with the code and stores the carved size.
    if (state.code == 201 || state.code == 203) {
      hit.payload = state.record;
    } else {
      hit.kind = static_cast<uint8_t>(state.code);
      hit.payload = state.size;
    }
    return true;
  }
  return false;
}

void DropSideEntriesFrom(HitStore& store, size_t sector_copies, size_t record_summaries) {
  std::lock_guard hold(store.lock);
  // Only shrinks the tables. Hits that still name dropped entries get null from the lookups' range
  // checks.
  if (sector_copies < store.sector_copies.size()) store.sector_copies.resize(sector_copies);
  if (record_summaries < store.record_summaries.size()) store.record_summaries.resize(record_summaries);
}

bool UpdateStoredHit(HitStore& store, const CarveState& state) {
  std::lock_guard hold(store.lock);
  // A null table, an index beyond the table or an unstored chunk all lead to false.
  HitList* list = store.ChunkHits == nullptr || state.first_lba / kChunkSectors >= store.chunk_count
                      ? nullptr
                      : store.ChunkHits[state.first_lba / kChunkSectors];
  return list != nullptr && UpdateHitList(*list, state);
}

std::optional<ScanHit> PreviousChunkLastHit(const HitStore& store, uint64_t index) {
  if (index >= store.chunk_count) return std::nullopt;
  // Counts down from index itself to 0 inclusive; testing before decrementing keeps the unsigned
  // counter from wrapping. For example, index 2 visits 2, 1 and 0.
  for (uint64_t i = index + 1; i-- > 0;) {
    const HitList* list = store.ChunkHits[i];
    // An unexamined chunk ends the search, so hits beyond it are not counted as neighbours.
    if (list == nullptr) return std::nullopt;
    if (!list->empty()) return list->back();
  }
  return std::nullopt;
}

std::optional<ScanHit> NextChunkFirstHit(const HitStore& store, uint64_t index) {
  // Starts at index itself and walks upward.
  for (uint64_t i = index; i < store.chunk_count; ++i) {
    const HitList* list = store.ChunkHits[i];
    if (list == nullptr) return std::nullopt;
    if (!list->empty()) return list->front();
  }
  return std::nullopt;
}

bool CreateKnownFileStarts(HitStore& store, uint64_t chunk_count) {
  // Releasing first keeps a second creation from leaking the old lists.
  ReleaseKnownFileStarts(store);
  store.KnownFileStarts = MakeTable<LbaList>(chunk_count, kTagKnownTable);
  if (store.KnownFileStarts == nullptr) return false;
  store.known_chunk_count = chunk_count;
  return true;
}

void ReleaseKnownFileStarts(HitStore& store) {
  for (uint64_t i = 0; i < store.known_chunk_count; ++i) DropList(store.KnownFileStarts[i]);
  MemFree(store.KnownFileStarts);
  store.KnownFileStarts = nullptr;
  store.known_chunk_count = 0;
}

bool AddKnownFileStart(HitStore& store, uint64_t lba) {
  uint64_t index = lba / kChunkSectors;
  // LBA 0 is rejected, so 0 is never a known start.
  if (lba == 0 || index >= store.known_chunk_count) return false;
  LbaList*& list = store.KnownFileStarts[index];
  if (list == nullptr) list = MakeList<LbaList>(kTagKnownList);
  // Grow to 8 first, then by half.
  if (list->size() == list->capacity()) list->reserve(list->capacity() < 8 ? 8 : list->capacity() * 15 / 10);
  // Duplicates are not filtered; IsKnownFileStart only asks whether an LBA is present.
  list->push_back(lba);
  return true;
}

bool IsKnownFileStart(const HitStore& store, uint64_t lba) {
  uint64_t index = lba / kChunkSectors;
  if (lba == 0 || index >= store.known_chunk_count || store.KnownFileStarts[index] == nullptr) return false;
  // A linear search of the chunk's own list; other chunks are never looked at.
  for (uint64_t known : *store.KnownFileStarts[index]) {
    if (known == lba) return true;
  }
  return false;
}

}  // namespace trovium
