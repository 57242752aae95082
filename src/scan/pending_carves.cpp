/*
 * Holds carved files whose size step needs sectors beyond the chunk in hand. queue_pending_carve
 * inserts them sorted by first needed sector and evicts the oldest once the limit is reached.
 * pending_carves_touch_chunk drops entries the scan has passed. resolve_pending_carves feeds each
 * chunk into a sliding window of consecutive chunks and reruns the size step for entries the
 * window now covers. The window's store is allocated on first use and freed by
 * ReleasePendingCarves, which the destructor also calls.
 */
#include "scan/pending_carves.h"

#include <algorithm>
#include <cstring>

#include "core/memory_manager.h"
#include "core/memory_tags.h"
#include "io/sizes.h"
#include "platform/memory_advice.h"

namespace trovium {
namespace {


// Only used after AddChunkToCarveWindow succeeded, so window_bytes holds at least one sector and
// the subtraction cannot go below the first sector.
uint64_t WindowLastLba(const CarveWindow& w) { return w.window_first_lba + w.window_bytes / kSectorBytes - 1; }

}  // namespace

PendingCarves::~PendingCarves() { ReleasePendingCarves(*this); }

// Example: A = [100, 200] and B = [50, 150] give bs <= as and be = 150 not below 100 but below
// 200, so 5. B = [250, 300] gives bs > ae, so 0.
uint32_t CarveRangeRelation(uint64_t as, uint64_t ae, uint64_t bs, uint64_t be) {
  if (ae < as || be < bs) return 6;
  if (bs <= as) {
    if (be < as) return 2;
    if (be < ae) return 5;
    return 1;
  }
  if (bs > ae) return 0;
  if (be < ae) return 3;
  return 4;
}

bool queue_pending_carve(PendingCarves& pending, const CarveState& state) {
  // Reversed or too-wide ranges are refused and counted, since the window could never hold them
  // beside their start.
  if (state.need_last_lba < state.need_first_lba ||
      state.need_last_lba - state.need_first_lba > kPendingWidestRange) {
    ++pending.too_wide;
    return false;
  }
  auto& list = pending.list;
  // The list is sorted by sector, not by arrival, so the oldest entry needs a linear search.
  if (list.size() >= kPendingCarveLimit) {
    auto oldest = std::min_element(list.begin(), list.end(),
                                   [](const PendingCarve& a, const PendingCarve& b) { return a.arrival < b.arrival; });
    list.erase(oldest);
    ++pending.dropped;
  }
  // Before the first entry that needs a later sector; equal ones keep arrival order.
  auto at = std::upper_bound(list.begin(), list.end(), state.need_first_lba,
                             [](uint64_t lba, const PendingCarve& e) { return lba < e.state.need_first_lba; });
  // The arrival counter rises by one for each queued entry and gives the eviction order.
  list.insert(at, PendingCarve{state, pending.arrivals++});
  return true;
}

bool pending_carves_touch_chunk(PendingCarves& pending, uint64_t chunk_lba) {
  const uint64_t chunk_last = chunk_lba + kChunkSectors - 1;
  bool touched = false;
  auto& list = pending.list;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const PendingCarve& e) {
                              uint32_t r = CarveRangeRelation(e.state.need_first_lba, e.state.need_last_lba,
                                                              chunk_lba, chunk_last);
                              // Relation 0 means the chunk starts past the entry's last needed
                              // sector, so the window can no longer hold that range. Relation 2
                              // means the chunk ends before the range starts: the entry is kept
                              // but not counted as touched.
                              if (r == 0 || r == 6) return true;
                              if (r != 2) touched = true;
                              return false;
                            }),
             list.end());
  return touched;
}

bool AddChunkToCarveWindow(CarveWindow& w, ByteView chunk, uint64_t chunk_lba) {
  // The chunk is rounded down to whole sectors and capped at one chunk, so a view shorter than a
  // sector adds nothing.
  const uint64_t bytes = std::min<uint64_t>(chunk.size() / kSectorBytes * kSectorBytes, kChunkBytes);
  if (bytes == 0) return false;
  if (w.store == nullptr) {
    // The store is allocated once, at twice the window size, and prefaulted so that the copies
    // that follow do not fault page by page.
    w.store = static_cast<uint8_t*>(MemAlloc(kCarveStoreBytes, kTagCarveWindow));
    platform::PrefaultBlock(w.store, kCarveStoreBytes);
    w.data = w.store;
  }
  // A chunk extends the window only when the window is non-empty, the chunk is exactly the next
  // one, and every chunk so far was full. After a short chunk the window restarts.
  const bool follows = w.window_chunks != 0 && chunk_lba >= w.window_first_lba &&
                       chunk_lba == w.window_first_lba + uint64_t{w.window_chunks} * kChunkSectors &&
                       w.window_bytes == uint64_t{w.window_chunks} * kChunkBytes;
  if (!follows) {
    // Any other chunk restarts the window with itself at the store's front.
    w.data = w.store;
    std::memcpy(w.data, chunk.data(), bytes);
    w.window_first_lba = chunk_lba;
    w.window_chunks = 1;
    w.window_bytes = bytes;
    return true;
  }
  if (w.window_chunks == kCarveWindowChunks) {
    // Slide by one chunk: the window starts a chunk later; when the store
    // has no room for it there, its last seven chunks move to the front.
    uint8_t* start = w.data + kChunkBytes;
    // Example: the store holds 16 chunks. A full window at offset 8 would move to offset 9 and end
    // at chunk 17, past the store, so its last 7 chunks go to the front and the new chunk lands at
    // slot 7.
    if (start + kCarveWindowBytes > w.store + kCarveStoreBytes) {
      std::memmove(w.store, start, (kCarveWindowChunks - 1) * kChunkBytes);
      start = w.store;
    }
    w.data = start;
    std::memcpy(w.data + (kCarveWindowChunks - 1) * kChunkBytes, chunk.data(), bytes);
    w.window_first_lba += kChunkSectors;
    w.window_bytes = (kCarveWindowChunks - 1) * kChunkBytes + bytes;
    return true;
  }
  std::memcpy(w.data + w.window_bytes, chunk.data(), bytes);
  ++w.window_chunks;
  w.window_bytes += bytes;
  return true;
}

void resolve_pending_carves(PendingCarves& pending, ByteView chunk, uint64_t chunk_lba,
                            const std::function<void(const CarveState&)>& finished) {
  CarveWindow& w = pending.window;
  // An empty chunk leaves both the window and the list unchanged.
  if (!AddChunkToCarveWindow(w, chunk, chunk_lba)) return;
  const uint64_t last = WindowLastLba(w);
  auto& list = pending.list;
  // One pass: a re-run depends only on its own state and the window, so
  // starting over after each finished entry would repeat the same answers.
  MemVector<PendingCarve> requeue{MemAllocator<PendingCarve>(kTagCollectedHits)};
  for (size_t i = 0; i < list.size();) {
    CarveState& state = list[i].state;
    uint32_t r = CarveRangeRelation(state.need_first_lba, state.need_last_lba, w.window_first_lba, last);
    // Only relation 1 (the window covers the whole range) or 4 (the window starts inside the range
    // and covers its end) gives the size step everything it needs.
    if (r != 1 && r != 4) {
      ++i;
      continue;
    }
    ++pending.reruns;
    // The size step sees the whole window together with its first sector, so it can locate its
    // needed sectors inside it.
    state.status = pending.size_step(w.data, w.window_bytes, state, w.window_first_lba);
    if (state.status == kCarvePending) {
      // Still waiting, now for a later range: sorted in again after the pass.
      if (state.need_last_lba >= state.need_first_lba &&
          state.need_last_lba - state.need_first_lba <= kPendingWidestRange) {
        requeue.push_back(list[i]);
      } else {
        ++pending.too_wide;  // can never be held: stays pending, unfinished
      }
    } else if (finished) {
      finished(state);
    }
    // Erasing without advancing i lets the next entry slide into place. Still-pending entries are
    // sorted back in only after the pass, so this pass never meets them twice.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (const PendingCarve& e : requeue) {
    auto at = std::upper_bound(list.begin(), list.end(), e.state.need_first_lba,
                               [](uint64_t lba, const PendingCarve& x) { return lba < x.state.need_first_lba; });
    list.insert(at, e);
  }
}

void ReleasePendingCarves(PendingCarves& pending) {
  pending.list.clear();
  pending.list.shrink_to_fit();
  MemFree(pending.window.store);
  // The window is reset to empty, so the next chunk allocates a fresh store.
  pending.window = CarveWindow{};
}

}  // namespace trovium
