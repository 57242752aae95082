#pragma once
// Hints to the system about blocks the program is about to use whole.

#include <cstdint>

namespace trovium::platform {

// Maps the pages of a block that is written over and over (the scan's chunk
// buffers) at once, in large pages where the system allows them, instead of
// one page fault at a time on first touch. Only a hint: nothing changes when
// the system cannot do it.
void PrefaultBlock(void* block, uint64_t bytes);

}  // namespace trovium::platform
