/*
 * Hands chunk buffers between the reader and handler threads without copying them. Create fills a
 * pool and its free list, and AcquireBuffer and ReturnBuffer move buffers in and out of use. The
 * reader marks a buffer with BeginFill, publishes sectors through PublishChunkFill and then either
 * enqueues it or, when EndFill reports that the handler took it, passes it on. The handler gets
 * buffers from TakeNextChunk and follows a partial fill with AwaitChunkFill. One mutex guards the
 * lists and the fill slot, two condition variables wake the waiting side, and the per-buffer
 * atomic lets a fill be followed without the lock.
 */
#include "scan/chunk_queue.h"

#include <algorithm>
#include <thread>

#include "core/memory_manager.h"
#include "core/memory_tags.h"
#include "platform/memory_advice.h"

namespace trovium {
namespace {

// Number of spin rounds AwaitChunkFill makes before it blocks on the atomic.
constexpr int kSpinsBeforeWait = 4000;

// On x86 the pause instruction eases the busy loop; on other targets the thread yields instead.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

void ChunkBlockFree::operator()(uint8_t* block) const noexcept { MemFree(block); }

ChunkQueue::~ChunkQueue() { Release(); }

namespace {

// A buffer of the pool with its pages mapped now: they are written at once.
std::unique_ptr<ChunkBuffer> NewChunkBuffer() {
  auto buffer = std::make_unique<ChunkBuffer>();
  // When MemTryAlloc fails, the half-made ChunkBuffer is destroyed and null is returned, so
  // callers never see a buffer without data.
  buffer->data.reset(static_cast<uint8_t*>(MemTryAlloc(kChunkBufferBytes, kTagChunkQueue)));
  if (!buffer->data) return nullptr;
  platform::PrefaultBlock(buffer->data.get(), kChunkBufferBytes);
  return buffer;
}

}  // namespace

bool ChunkQueue::Create(uint32_t spare) {
  // Release takes the lock itself and std::mutex is not recursive, so it must run before the
  // lock_guard below.
  Release();
  std::lock_guard<std::mutex> hold(QueueLock);
  // With the default spare of 2, capacity is 10 and the loop makes min(10, 3) = 3 buffers.
  capacity_ = kChunkQueueDepth + spare;
  for (uint32_t i = 0; i < std::min(capacity_, kChunkFirstBuffers); ++i) {
    std::unique_ptr<ChunkBuffer> buffer = NewChunkBuffer();
    if (!buffer) break;
    pool_.push_back(std::move(buffer));
  }
  // Creation is all-or-nothing: if any first buffer failed, those already made are freed and
  // created_ stays false.
  if (pool_.size() != std::min(capacity_, kChunkFirstBuffers)) {
    pool_.clear();
    return false;
  }
  for (const auto& b : pool_) free_.push_back(b.get());
  created_ = true;
  return true;
}

void ChunkQueue::Release() {
  std::lock_guard<std::mutex> hold(QueueLock);
  pool_.clear();
  free_.clear();
  waiting_.clear();
  filling_ = nullptr;
  filling_taken_ = false;
  created_ = false;
}

bool ChunkQueue::exists() const {
  std::lock_guard<std::mutex> hold(QueueLock);
  return created_;
}

uint32_t ChunkQueue::Count() const {
  std::lock_guard<std::mutex> hold(QueueLock);
  return static_cast<uint32_t>(waiting_.size());
}

ChunkBuffer* ChunkQueue::AcquireBuffer() {
  std::lock_guard<std::mutex> hold(QueueLock);
  // A new buffer goes straight to the caller, never through free_. It is only made when free_ is
  // empty, the queue exists and the pool is still below capacity.
  if (free_.empty() && created_ && pool_.size() < capacity_) {
    // The pool grows only while the handler falls behind; without memory
    // the reader waits for a buffer to come back instead.
    std::unique_ptr<ChunkBuffer> buffer = NewChunkBuffer();
    if (!buffer) return nullptr;
    pool_.push_back(std::move(buffer));
    return pool_.back().get();
  }
  if (free_.empty()) return nullptr;
  ChunkBuffer* b = free_.back();
  free_.pop_back();
  return b;
}

void ChunkQueue::ReturnBuffer(ChunkBuffer* buffer) {
  if (buffer == nullptr) return;
  std::lock_guard<std::mutex> hold(QueueLock);
  // After Release the pool no longer holds this buffer, so it is not listed as free.
  if (created_) free_.push_back(buffer);
}

bool ChunkQueue::EnqueueChunk(ChunkBuffer* chunk) {
  {
    std::lock_guard<std::mutex> hold(QueueLock);
    // False is the reader's cue to WaitForSpace and try again, because at most kChunkQueueDepth
    // (8) chunks may wait.
    if (!created_ || chunk == nullptr || waiting_.size() >= kChunkQueueDepth) return false;
    waiting_.push_back(chunk);
  }
  // The notify comes after the lock is dropped, so the woken handler does not block on the mutex
  // straight away.
  not_empty_.notify_one();
  return true;
}

bool ChunkQueue::DequeueChunk(ChunkBuffer*& chunk) {
  {
    std::lock_guard<std::mutex> hold(QueueLock);
    if (!created_ || waiting_.empty()) return false;
    chunk = waiting_.front();
    waiting_.pop_front();
  }
  // A slot has opened, which wakes a reader blocked in WaitForSpace.
  not_full_.notify_one();
  return true;
}

void ChunkQueue::BeginFill(ChunkBuffer* chunk) {
  {
    std::lock_guard<std::mutex> hold(QueueLock);
    // Only one chunk can be in fill. A new BeginFill replaces the old slot and clears the taken
    // flag.
    filling_ = chunk;
    filling_taken_ = false;
  }
  // An untaken chunk in fill counts as something to take for WaitForChunk.
  not_empty_.notify_one();
}

bool ChunkQueue::EndFill(ChunkBuffer* chunk) {
  std::lock_guard<std::mutex> hold(QueueLock);
  // True only when the handler took this very chunk. The reader must then not enqueue it, or the
  // handler would receive it twice.
  bool taken = filling_ == chunk && filling_taken_;
  filling_ = nullptr;
  filling_taken_ = false;
  return taken;
}

bool ChunkQueue::TakeNextChunk(ChunkBuffer*& chunk) {
  {
    std::lock_guard<std::mutex> hold(QueueLock);
    if (!created_) return false;
    if (waiting_.empty()) {
      // Order holds: with nothing waiting, the chunk being filled is the next.
      if (filling_ == nullptr || filling_taken_) return false;
      // The flag stops a second take of the same chunk. not_full_ is not signalled because
      // waiting_ did not change.
      filling_taken_ = true;
      chunk = filling_;
      return true;
    }
    chunk = waiting_.front();
    waiting_.pop_front();
  }
  not_full_.notify_one();
  return true;
}

void ChunkQueue::WaitForSpace(std::chrono::milliseconds timeout, const std::function<bool()>& give_up) {
  std::unique_lock<std::mutex> hold(QueueLock);
  // The wait also ends when the queue is released. A timeout returns just the same, so callers
  // recheck their own condition.
  not_full_.wait_for(hold, timeout,
                     [&] { return !created_ || waiting_.size() < kChunkQueueDepth || (give_up && give_up()); });
}

void ChunkQueue::WaitForChunk(std::chrono::milliseconds timeout, const std::function<bool()>& give_up) {
  std::unique_lock<std::mutex> hold(QueueLock);
  not_empty_.wait_for(hold, timeout, [&] {
    // Matches TakeNextChunk: an untaken chunk in fill counts as available.
    return !created_ || !waiting_.empty() || (filling_ != nullptr && !filling_taken_) || (give_up && give_up());
  });
}

void ChunkQueue::Wake() {
  { std::lock_guard<std::mutex> hold(QueueLock); }
  not_full_.notify_all();
  not_empty_.notify_all();
}

uint32_t AwaitChunkFill(const ChunkBuffer& chunk, uint32_t sectors) {
  uint32_t have = chunk.filled.load(std::memory_order_acquire);
  // The acquire loads pair with PublishChunkFill's release store, so every sector counted is
  // visible to this thread.
  for (int spin = 0; have < sectors && spin < kSpinsBeforeWait; ++spin) {
    CpuRelax();
    have = chunk.filled.load(std::memory_order_acquire);
  }
  while (have < sectors) {
    // wait returns once filled differs from `have`. For example, asking for 16 sectors with 10
    // filled, a publish of 12 wakes it and the loop waits again.
    chunk.filled.wait(have, std::memory_order_acquire);
    have = chunk.filled.load(std::memory_order_acquire);
  }
  // May be more than `sectors` when the reader has got further.
  return have;
}

void PublishChunkFill(ChunkBuffer& chunk, uint32_t sectors) {
  // The count is absolute, not an increment. notify_all releases any handler blocked in the atomic
  // wait.
  chunk.filled.store(sectors, std::memory_order_release);
  chunk.filled.notify_all();
}

}  // namespace trovium
