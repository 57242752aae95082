/*
 * Hints the kernel to map a buffer's whole pages at once, in large pages where allowed; madvise
 * failures are ignored.
 */
#include "platform/memory_advice.h"

#include <sys/mman.h>
#include <unistd.h>

namespace trovium::platform {

void PrefaultBlock(void* block, uint64_t bytes) {
  const long page_size = sysconf(_SC_PAGESIZE);
  if (block == nullptr || page_size <= 0) return;
  const auto page = static_cast<uintptr_t>(page_size);
  const auto start = reinterpret_cast<uintptr_t>(block);
  // Rounds inward: start 0x1010, 10000 bytes and 4096-byte pages give 0x2000 to 0x3000, so partial
  // edge pages are never advised.
  const uintptr_t first = (start + page - 1) / page * page;
  const uintptr_t end = (start + bytes) / page * page;
  if (end <= first) return;
  void* at = reinterpret_cast<void*>(first);
  const size_t length = end - first;
#ifdef MADV_HUGEPAGE
  madvise(at, length, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  madvise(at, length, MADV_POPULATE_WRITE);
#endif
}

}  // namespace trovium::platform
