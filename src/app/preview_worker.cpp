/*
 * Runs one background thread that reads found files' data to build thumbnails and a single preview
 * for the browser. Callers queue requests through RequestThumbnail and RequestPreview, which
 * record a per-entry thumbnail state under lock_. Run takes the newest queued request, and Serve
 * reads the data without the lock, stores the result and posts a message to the window. A
 * generation counter, bumped by NewGeneration when the source changes, lets every locked step
 * discard requests and results from an earlier source. Thumbnails are also cached by data LBA, so
 * the same data listed under another entry is not read twice.
 */
#include "app/preview_worker.h"

#include <algorithm>
#include <new>

#include "core/notifier.h"
#include "export/export_engine.h"
#include "store/store.h"

namespace trovium::app {

namespace {

constexpr char kPreviewReadFailedText[] = "读取文件数据失败！";

// Only non-empty files up to kThumbnailSizeLimit whose type code is a picture or an office
// document get a thumbnail.
bool WantsThumbnail(const FileRecord& r) {
  if (r.is_dir() || r.size == 0 || r.size > kThumbnailSizeLimit) return false;
  return IsPictureCode(r.type_code) || IsOfficeThumbnailCode(r.type_code);
}

// A zeroed buffer of `bytes`, or an empty one when memory is short.
std::vector<uint8_t> ZeroedBuffer(uint64_t bytes) {
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(static_cast<size_t>(bytes));
  } catch (const std::bad_alloc&) {
    buffer.clear();
  }
  return buffer;
}

}  // namespace

// --- the queue -------------------------------------------------------------

void PreviewQueue::Push(const QueuedRequest& r) {
  // At most one preview (kind 1) waits, and it is kept at the back. A new preview replaces it, and
  // a thumbnail is inserted just before it, so Take, which pops the back, still serves the preview
  // first.
  if (!items_.empty() && items_.back().request.kind == 1) {
    if (r.request.kind == 1) {
      items_.back() = r;
    } else {
      items_.insert(items_.end() - 1, r);
    }
    return;
  }
  items_.push_back(r);
}

// Drops from the front, where the oldest requests are; for example, 10 items with keep 8 returns
// the first 2 and leaves the last 8.
std::vector<QueuedRequest> PreviewQueue::TrimOldest(size_t keep) {
  std::vector<QueuedRequest> dropped;
  if (items_.size() <= keep) return dropped;
  const auto end = items_.begin() + static_cast<std::ptrdiff_t>(items_.size() - keep);
  dropped.assign(items_.begin(), end);
  items_.erase(items_.begin(), end);
  return dropped;
}

// Serves the newest request first. The trim before it keeps the number of waiting requests at
// kMaxWaitingRequests or below.
std::optional<QueuedRequest> PreviewQueue::Take(std::vector<QueuedRequest>& dropped) {
  for (QueuedRequest& d : TrimOldest(kMaxWaitingRequests)) dropped.push_back(std::move(d));
  if (items_.empty()) return std::nullopt;
  QueuedRequest newest = items_.back();
  items_.pop_back();
  return newest;
}

// Returns everything removed, so the caller can forget their thumbnail states.
std::vector<QueuedRequest> PreviewQueue::Clear() {
  std::vector<QueuedRequest> all;
  all.swap(items_);
  return all;
}

// --- the worker ------------------------------------------------------------

PreviewWorker::PreviewWorker(FoundFileStore& store) : store_(store) {}

PreviewWorker::~PreviewWorker() { Stop(); }

void PreviewWorker::SetWindow(Notifier* window) { window_.store(window); }

// Once Stop has run, Start does nothing, because stop_ stays set.
void PreviewWorker::Start() {
  std::lock_guard<std::mutex> hold(lock_);
  if (thread_.joinable() || stop_) return;
  thread_ = std::thread([this] { Run(); });
}

// Setting read_stop_ to 2 lets a ReadRecordData already under way end early. The join happens
// outside the lock, and it is skipped when Stop runs on the worker thread itself, which cannot
// join itself. A second call after the thread has ended returns at once.
void PreviewWorker::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (stop_ && !thread_.joinable()) return;
    stop_ = true;
    read_stop_.store(2);
    ForgetDropped(queue_.Clear());
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// Throws away everything keyed by the old source. A request already in Serve finishes its read,
// but the generation check discards its result.
void PreviewWorker::NewGeneration(const SourceLocation& source) {
  std::lock_guard<std::mutex> hold(lock_);
  generation_.fetch_add(1);
  queue_.Clear();
  states_.clear();
  cache_.clear();
  ready_.clear();
  preview_.reset();
  source_ = source;
}

// Follows a view entry to its real record and returns false for view folders and missing records.
// out is filled in either way. A kind 1 request is always wanted; a kind 0 request only when
// WantsThumbnail holds. Directories get size 0.
bool PreviewWorker::ResolveRequest(uint32_t volume, uint32_t record, int32_t kind, QueuedRequest& out) const {
  const auto [real_volume, real_record] = store_.RealRecordOf(volume, record);
  if (real_volume & kViewAddressBit) return false;  // a folder of a view
  const std::optional<FileRecord> r = store_.Record(real_volume, real_record);
  if (!r) return false;
  out.asked_volume = volume;
  out.asked_record = record;
  out.request.kind = kind;
  out.request.volume = real_volume;
  out.request.record = real_record;
  out.request.data_lba = r->data_lba;
  out.request.size = r->is_dir() ? 0 : r->size;
  out.request.type_code = PreviewTypeCode(r->type_code, r->name);
  out.request.resident = (r->flags & kFlagResident) != 0;
  return kind == 1 || WantsThumbnail(*r);
}

// Two locked phases surround the store read. The first answers from states_ (ready, requested or
// failed). The second checks again for stop, a new generation, or another caller that claimed the
// key in the meantime. A block is returned only when it is already available; otherwise the window
// is told later through kMsgThumbnailReady.
SharedBlock PreviewWorker::RequestThumbnail(uint32_t volume, uint32_t record) {
  const Key key{volume, record};
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (stop_) return nullptr;
    auto it = states_.find(key);
    if (it != states_.end()) {
      if (it->second == kThumbReady) {
        auto ready = ready_.find(key);
        if (ready != ready_.end()) return ready->second;
        // A ready state whose block is missing is forgotten, so the entry is requested again.
        states_.erase(it);
      } else {
        return nullptr;  // requested, or no thumbnail
      }
    }
    generation = generation_.load();
  }
  // The record is read without our lock held: the store takes its own.
  QueuedRequest q;
  const bool wanted = ResolveRequest(volume, record, 0, q);
  q.generation = generation;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (stop_ || generation != generation_.load() || states_.count(key)) return nullptr;
    if (!wanted) {
      states_[key] = kThumbFailed;
      return nullptr;
    }
    auto cached = cache_.find(q.request.data_lba);
    if (cached != cache_.end()) {
      // The same data listed elsewhere (another view) was read already.
      states_[key] = kThumbReady;
      ready_[key] = cached->second;
      return cached->second;
    }
    states_[key] = kThumbRequested;
    queue_.Push(q);
    // Never more than the limit waits: the oldest are asked again when shown.
    ForgetDropped(queue_.TrimOldest(kMaxWaitingRequests));
    // most_waiting_ keeps the largest queue length seen.
    most_waiting_.store(std::max(most_waiting_.load(), queue_.size()));
  }
  wake_.notify_one();
  return nullptr;
}

uint16_t PreviewWorker::ThumbState(uint32_t volume, uint32_t record) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = states_.find({volume, record});
  return it == states_.end() ? kThumbNone : it->second;
}

// No per-entry state is kept for previews; the newest served preview fills the single preview_
// slot, which TakePreview empties.
void PreviewWorker::RequestPreview(uint32_t volume, uint32_t record) {
  QueuedRequest q;
  q.generation = generation_.load();
  if (!ResolveRequest(volume, record, 1, q)) return;  // no such record
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (stop_ || q.generation != generation_.load()) return;
    queue_.Push(q);
    most_waiting_.store(std::max(most_waiting_.load(), queue_.size()));
  }
  wake_.notify_one();
}

std::optional<PreviewResult> PreviewWorker::TakePreview() {
  std::lock_guard<std::mutex> hold(lock_);
  std::optional<PreviewResult> result;
  result.swap(preview_);
  return result;
}

size_t PreviewWorker::WaitingCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return queue_.size();
}

// The lock is held while waiting and while picking the next request, and is released only around
// Serve, so callers can queue during a read. Thumbnail requests dropped by Take lose their state,
// so a later RequestThumbnail asks for them again.
void PreviewWorker::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  while (!stop_) {
    wake_.wait(hold, [this] { return stop_ || queue_.size() > 0; });
    while (!stop_) {
      std::vector<QueuedRequest> dropped;
      std::optional<QueuedRequest> next = queue_.Take(dropped);
      ForgetDropped(dropped);
      if (!next) break;
      hold.unlock();
      Serve(*next);
      hold.lock();
    }
  }
}

// Only thumbnail requests have a state, so dropped previews need nothing forgotten.
void PreviewWorker::ForgetDropped(const std::vector<QueuedRequest>& dropped) {
  for (const QueuedRequest& d : dropped)
    if (d.request.kind == 0) states_.erase({d.asked_volume, d.asked_record});
}

void PreviewWorker::Announce(int message, const QueuedRequest& q) {
  if (Notifier* w = window_.load()) w->Post(message, q.asked_volume, q.asked_record);
}

// source_ is copied under the lock because NewGeneration may replace it while the read runs.
void PreviewWorker::Serve(const QueuedRequest& q) {
  SourceLocation source;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (q.generation != generation_.load()) return;
    source = source_;
  }
  const Key key{q.asked_volume, q.asked_record};

  if (q.request.kind == 0) {
    SharedBlock block;
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto cached = cache_.find(q.request.data_lba);
      if (cached != cache_.end()) block = cached->second;
    }
    // A block cached by another request since this one was queued skips the read.
    if (!block) {
      // kThumbnailSlack extra zeroed bytes are allocated past the file size; only the got bytes
      // actually read are passed to the builder. An empty buffer counts as a failed read.
      std::vector<uint8_t> buffer = ZeroedBuffer(q.request.size + kThumbnailSlack);
      uint64_t got = 0;
      if (!buffer.empty() && ReadRecordData(store_, source, q.request.volume, q.request.record, buffer.data(),
                                            q.request.size, got, &read_stop_)) {
        if (std::optional<PreviewBlock> built = BuildThumbnailContent(q.request, ByteView(buffer.data(), got)))
          block = std::make_shared<const PreviewBlock>(std::move(*built));
      }
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      // A result from a stale generation is dropped without any message.
      if (q.generation != generation_.load()) return;
      if (block) {
        cache_[q.request.data_lba] = block;
        ready_[key] = block;
        states_[key] = kThumbReady;
      } else {
        // A failed read or build is marked failed, so RequestThumbnail will not queue the entry
        // again until its state is cleared. The window is told in both cases.
        states_[key] = kThumbFailed;
      }
    }
    Announce(kMsgThumbnailReady, q);
    return;
  }

  // A preview: an empty file is answered without reading.
  PreviewBlock content;
  if (q.request.size == 0) {
    content = EmptyFilePreview();
  } else {
    // LimitPreviewRequest bounds how much of the file is read for a preview.
    const PreviewRequest limited = LimitPreviewRequest(q.request);
    std::vector<uint8_t> buffer = ZeroedBuffer(limited.size + kPreviewSlack);
    uint64_t got = 0;
    if (!buffer.empty() && ReadRecordData(store_, source, limited.volume, limited.record, buffer.data(),
                                          limited.size, got, &read_stop_)) {
      content = BuildPreviewContent(limited, ByteView(buffer.data(), got));
    } else {
      // A read ended by Stop answers nothing.
      if (read_stop_.load() == 2) return;
      // Said in the pane rather than leaving it waiting.
      content = MakePreviewBlock(kPreviewText, ByteView(), std::string(kPreviewReadFailedText));
    }
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (q.generation != generation_.load()) return;
    // Only the latest preview is kept; an earlier one not yet taken is overwritten.
    preview_ = PreviewResult{q.asked_volume, q.asked_record, std::make_shared<const PreviewBlock>(std::move(content))};
  }
  Announce(kMsgPreviewBlock, q);
}

}  // namespace trovium::app
