#pragma once
// The hit store: the deep scan's findings, one list per chunk in the order
// found, the side tables their payloads name (sector copies, record
// summaries), plus the index of file starts that the file-system readers
// already listed. Only the handler thread writes it while a scan runs; its
// writes to the lists and side tables take `lock`, so that a reader on another
// thread (a save while the scan runs) can take a consistent copy under it.

#include <array>
#include <mutex>
#include <cstdint>
#include <optional>
#include <vector>

#include "content/carve.h"
#include "core/mem_allocator.h"
#include "core/memory_tags.h"
#include "io/file_record_summary.h"
#include "io/scan_hit.h"
#include "io/sizes.h"

namespace trovium {

using HitList = MemVector<ScanHit>;
using LbaList = MemVector<uint64_t>;

using SectorCopy = std::array<uint8_t, kSectorBytes>;

// The store's mutex. A store that is moved or copied (test helpers return
// stores by value) gets a lock of its own instead of taking this one along.
class HitStoreLock {
 public:
  HitStoreLock() = default;
  HitStoreLock(const HitStoreLock&) {}
  HitStoreLock& operator=(const HitStoreLock&) { return *this; }
  void lock() const { mutex_.lock(); }
  void unlock() const { mutex_.unlock(); }

 private:
  mutable std::mutex mutex_;
};

struct HitStore {
  HitList** ChunkHits = nullptr;  // managed table, one list per chunk; null = not examined
  uint64_t chunk_count = 0;
  LbaList** KnownFileStarts = nullptr;  // managed table, one list per chunk, lists made on demand
  uint64_t known_chunk_count = 0;
  // Side tables: a structure hit's payload is index + 1 of its entry (0 = none).
  // Entries are only appended while a scan runs, except that a chunk whose
  // hits are not kept takes its own back; an entry whose hit went stays in place.
  MemVector<SectorCopy> sector_copies{MemAllocator<SectorCopy>(kTagSectorCopy)};  // kinds 221-223, 226, 228, 233
  std::vector<FileRecordSummary> record_summaries;                                // kind 224
  // Held by every change of the lists and side tables, and by readers that
  // run beside the scan's handler thread.
  HitStoreLock lock;
};

// The scan's instance.
HitStore& CurrentHitStore();

// Releases the previous hits and makes an empty table for a device of
// `device_sectors`; false (and no table) for 0 or an impossible count.
bool CreateHitStore(HitStore& store, uint64_t device_sectors);
// The lists, the table and the side tables; KnownFileStarts too.
void ReleaseHitStore(HitStore& store);

// Keeps a copy of a 512-byte sector / a record summary; answers the payload
// that names it.
uint64_t AddSectorCopy(HitStore& store, const uint8_t* sector);
uint64_t AddRecordSummary(HitStore& store, FileRecordSummary summary);
// The entry a hit names, or null (a kind without one, payload 0, or out of
// the table). Valid until the store gets another entry or is released.
const uint8_t* HitSectorCopy(const HitStore& store, const ScanHit& hit);
const FileRecordSummary* HitRecordSummary(const HitStore& store, const ScanHit& hit);

// Drops the side-table entries from these counts on (a chunk whose hits are not kept).
void DropSideEntriesFrom(HitStore& store, size_t sector_copies, size_t record_summaries);

// Stores a new list with the chunk's hits (also when there are none); false
// for a chunk beyond the table. A list already stored there is released (its
// side-table entries stay until the store is).
bool StoreChunkHits(HitStore& store, const ScanHit* hits, size_t count, uint64_t chunk_lba);
// The stored list of chunk `index`, or null.
const HitList* ChunkHitList(const HitStore& store, uint64_t index);

// Appends the hits of all lists, chunks ascending. structuresOnly keeps kinds
// of 220 and above; withinVolume keeps [start_lba, start_lba + sector_count).
void CollectHits(const HitStore& store, HitList& out, bool structuresOnly, bool withinVolume,
                 uint64_t start_lba = 0, uint64_t sector_count = 0);

// A pending carve finished: updates the first stored hit at its first LBA.
bool UpdateStoredHit(HitStore& store, const CarveState& state);
// The same update on a list not stored yet.
bool UpdateHitList(HitList& list, const CarveState& state);

// Neighbouring hits across chunk lists; the search stops at a chunk without a list.
std::optional<ScanHit> PreviousChunkLastHit(const HitStore& store, uint64_t index);
std::optional<ScanHit> NextChunkFirstHit(const HitStore& store, uint64_t index);

// File starts already listed by the file-system readers.
bool CreateKnownFileStarts(HitStore& store, uint64_t chunk_count);
void ReleaseKnownFileStarts(HitStore& store);
// LBA 0 and LBAs beyond the table are neither stored nor found.
bool AddKnownFileStart(HitStore& store, uint64_t lba);
bool IsKnownFileStart(const HitStore& store, uint64_t lba);

}  // namespace trovium
