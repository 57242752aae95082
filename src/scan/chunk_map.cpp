/*
 * Holds one byte of scan state per chunk in a managed block that the reader and handler threads
 * share through std::atomic_ref. Create or Load allocates the block, with Load turning unknown
 * saved bytes into not-scanned. Claim moves a byte from 0 to 1, MarkExamined stores 2, and
 * ResetUnexamined returns any 1 to 0. Copy hands out a snapshot for saving, which Load can take
 * back.
 */
#include "scan/chunk_map.h"

#include <atomic>

#include "core/memory_manager.h"
#include "core/memory_tags.h"

namespace trovium {
namespace {


}  // namespace

uint64_t ChunkCountFor(uint64_t sectors) {
  // Dividing first avoids the overflow that adding kChunkSectors - 1 could cause near 2^64. For
  // example, ten chunks' worth plus one sector gives 11.
  return sectors / kChunkSectors + (sectors % kChunkSectors != 0 ? 1 : 0);
}

ChunkMap::~ChunkMap() { Release(); }

bool ChunkMap::Create(uint64_t device_sectors) {
  Release();
  uint64_t count = ChunkCountFor(device_sectors);
  if (count == 0 || count > kMaxScanChunks) return false;
  bytes_ = static_cast<uint8_t*>(MemTryAlloc(count, kTagChunkMap));
  if (bytes_ == nullptr) return false;
  size_ = count;
  return true;
}

bool ChunkMap::Load(const uint8_t* bytes, uint64_t count) {
  Release();
  if (bytes == nullptr || count == 0 || count > kMaxScanChunks) return false;
  bytes_ = static_cast<uint8_t*>(MemTryAlloc(count, kTagChunkMap));
  if (bytes_ == nullptr) return false;
  size_ = count;
  for (uint64_t i = 0; i < count; ++i) {
    // Anything but the three states of a saved map reads as not scanned.
    uint8_t v = bytes[i] <= kChunkExamined ? bytes[i] : kChunkNotScanned;
    std::atomic_ref<uint8_t>(bytes_[i]).store(v, std::memory_order_relaxed);
  }
  return true;
}

void ChunkMap::Release() {
  if (bytes_ != nullptr) MemFree(bytes_);
  bytes_ = nullptr;
  size_ = 0;
}

uint8_t ChunkMap::Get(uint64_t index) const {
  if (index >= size_) return kChunkOutsideMap;
  return std::atomic_ref<uint8_t>(bytes_[index]).load(std::memory_order_acquire);
}

bool ChunkMap::Claim(uint64_t index) {
  if (index >= size_) return false;
  uint8_t expected = kChunkNotScanned;
  // The compare-exchange lets only one caller move a byte from 0 to 1, so a chunk is handed out
  // once even when two threads claim it.
  return std::atomic_ref<uint8_t>(bytes_[index])
      .compare_exchange_strong(expected, kChunkRead, std::memory_order_acq_rel);
}

bool ChunkMap::MarkExamined(uint64_t index) {
  if (index >= size_) return false;
  std::atomic_ref<uint8_t>(bytes_[index]).store(kChunkExamined, std::memory_order_release);
  return true;
}

void ChunkMap::ResetUnexamined() {
  for (uint64_t i = 0; i < size_; ++i) {
    // Only bytes still at 1 change; a chunk marked examined meanwhile keeps its 2.
    uint8_t expected = kChunkRead;
    std::atomic_ref<uint8_t>(bytes_[i]).compare_exchange_strong(expected, kChunkNotScanned,
                                                                 std::memory_order_acq_rel);
  }
}

bool ChunkMap::Copy(void*& block, uint64_t& size) const {
  // The old block is freed first, so after any failure the caller holds no block.
  MemFree(block);
  block = nullptr;
  size = 0;
  if (size_ == 0) return false;
  auto* out = static_cast<uint8_t*>(MemTryAlloc(size_, kTagChunkMapCopy));
  if (out == nullptr) return false;
  // No lock: a byte may be caught on its way from 0 to 1 or 1 to 2.
  for (uint64_t i = 0; i < size_; ++i) out[i] = std::atomic_ref<uint8_t>(bytes_[i]).load(std::memory_order_relaxed);
  block = out;
  size = size_;
  return true;
}

}  // namespace trovium
