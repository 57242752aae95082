#pragma once
// The background worker that reads found files for the results browser:
// thumbnails for the cells of the thumbnail list and the content of the
// preview pane. The UI thread queues requests and never reads the device;
// the worker serves the newest request first, so what the user looks at now
// comes before what scrolled away, and at most kMaxWaitingRequests wait.
//
// Thumbnail states live here, apart from the records' flags: the check marks
// in the flags are the user's selection and are written only by the store's
// locked operations. Every request carries the store generation it was made
// in; a new scan starts a new generation, so an answer for a record of the
// old store is dropped instead of landing on whatever record took its index.
// Thumbnails are shared blocks: a cell that holds one keeps it alive even
// after the cache was emptied.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "content/preview_content.h"
#include "io/sector_source.h"

namespace trovium {
class FoundFileStore;
class Notifier;
}  // namespace trovium

namespace trovium::app {

inline constexpr size_t kMaxWaitingRequests = 256;
// Files above this size get no thumbnail.
inline constexpr uint64_t kThumbnailSizeLimit = 0x2000000;

using SharedBlock = std::shared_ptr<const PreviewBlock>;

// A request as it waits: the request, its store generation, and the address
// the window asked with (a view reference and node, or a volume and record),
// which is what the answer names so that the right cell is repainted.
struct QueuedRequest {
  PreviewRequest request;        // volume/record: the real record to read
  uint64_t generation = 0;
  uint32_t asked_volume = 0;
  uint32_t asked_record = 0;
};

// The newest-first queue. Not locked: PreviewWorker holds the lock.
class PreviewQueue {
 public:
  // Appends; a waiting preview request always stays last, and a new preview
  // request replaces a waiting one.
  void Push(const QueuedRequest& r);
  // Trims the oldest requests until at most kMaxWaitingRequests wait (they
  // are appended to `dropped`), then takes the newest.
  std::optional<QueuedRequest> Take(std::vector<QueuedRequest>& dropped);
  // Removes the oldest requests until at most `keep` wait; what was removed.
  std::vector<QueuedRequest> TrimOldest(size_t keep);
  // Everything waiting, emptied.
  std::vector<QueuedRequest> Clear();
  size_t size() const { return items_.size(); }
  const std::vector<QueuedRequest>& items() const { return items_; }

 private:
  std::vector<QueuedRequest> items_;
};

// A finished preview, for the preview pane.
struct PreviewResult {
  uint32_t volume = 0;  // as asked
  uint32_t record = 0;
  SharedBlock block;
};

class PreviewWorker {
 public:
  // `window` receives kMsgThumbnailReady (posted, (asked volume, asked
  // record)) and kMsgPreviewBlock (posted, (asked volume, asked record)).
  explicit PreviewWorker(FoundFileStore& store);
  ~PreviewWorker();  // Stop()
  PreviewWorker(const PreviewWorker&) = delete;
  PreviewWorker& operator=(const PreviewWorker&) = delete;

  void SetWindow(Notifier* window);
  // Starts the thread (once).
  void Start();
  // Stops a read in progress at its next piece, forgets what waits (their
  // states back to none) and joins the thread. Idempotent.
  void Stop();

  // A new scan: where the files are read from from now on. Starts a new
  // generation: what waits is dropped, the states and the cache are emptied
  // (blocks held by cells stay alive until they let go).
  void NewGeneration(const SourceLocation& source);
  uint64_t generation() const { return generation_.load(); }

  // UI thread, while a cell is painted: the thumbnail when it is ready;
  // otherwise queues a request when the record qualifies and none was made,
  // and returns null. `volume` may be a view reference with a view node.
  SharedBlock RequestThumbnail(uint32_t volume, uint32_t record);
  // kThumbNone, kThumbFailed, kThumbRequested or kThumbReady.
  uint16_t ThumbState(uint32_t volume, uint32_t record) const;
  // Queues the preview of a record (replacing a waiting preview request).
  void RequestPreview(uint32_t volume, uint32_t record);
  // UI thread, after kMsgPreviewBlock: the newest preview of this
  // generation, taken once.
  std::optional<PreviewResult> TakePreview();

  // Requests waiting now, and the most that ever waited after a take.
  size_t WaitingCount() const;
  size_t MostWaiting() const { return most_waiting_.load(); }

 private:
  struct Key {
    uint32_t volume, record;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const { return (size_t(k.volume) << 32) ^ k.record; }
  };

  void Run();
  void Serve(const QueuedRequest& q);
  bool ResolveRequest(uint32_t volume, uint32_t record, int32_t kind, QueuedRequest& out) const;
  // Dropped thumbnail requests are asked again when their cells are shown.
  void ForgetDropped(const std::vector<QueuedRequest>& dropped);
  void Announce(int message, const QueuedRequest& q);

  FoundFileStore& store_;
  std::atomic<Notifier*> window_{nullptr};

  mutable std::mutex lock_;  // the queue, the states, the cache, the source, the result
  std::condition_variable wake_;
  PreviewQueue queue_;
  std::unordered_map<Key, uint16_t, KeyHash> states_;
  std::unordered_map<uint64_t, SharedBlock> cache_;  // by data_lba
  std::unordered_map<Key, SharedBlock, KeyHash> ready_;
  SourceLocation source_;
  std::optional<PreviewResult> preview_;
  bool stop_ = false;

  std::atomic<uint64_t> generation_{1};
  std::atomic<int32_t> read_stop_{0};  // 2 stops a running read
  std::atomic<size_t> most_waiting_{0};
  std::thread thread_;
};

}  // namespace trovium::app
