#pragma once
// The units every part of the engine counts in: 512-byte sectors, addressed by
// 64-bit LBAs, and the deep scan's 8 MiB chunks.

#include <cstdint>

namespace trovium {

inline constexpr uint64_t kSectorBytes = 512;
inline constexpr uint32_t kChunkSectors = 16384;  // one deep-scan chunk
inline constexpr uint64_t kChunkBytes = uint64_t{kChunkSectors} * kSectorBytes;  // 8 MiB
inline constexpr uint64_t kMaxReadBytes = 0x10000000;  // 256 MiB: larger reads are refused

// Sectors needed to hold `bytes` bytes.
inline constexpr uint64_t SectorsFor(uint64_t bytes) { return bytes / kSectorBytes + (bytes % kSectorBytes != 0); }

}  // namespace trovium
