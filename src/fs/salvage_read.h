#pragma once
// Reading a failing device: a request that fails is taken up again sector by
// sector, so that one bad sector costs only itself.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/byte_view.h"
#include "io/sector_source.h"

namespace trovium {

// Reads count sectors at lba into dest (count * 512 bytes). When the read
// fails it is split down to single sectors (ReadSectorsExact); the ones that
// cannot be read are left as zeros, and their places (counted from lba) appended to `unread` when given.
// Returns how many sectors could not be read (0: all were).
uint64_t ReadSectorsSalvaging(CSectorSource& source, uint32_t count, uint64_t lba, uint8_t* dest,
                              std::vector<uint32_t>* unread = nullptr);

// ReadSectorsSalvaging over an area of any length, in pieces of at most
// kSalvagePieceSectors (one request never nears the sector source's limit);
// the unreadable sectors (counted from lba) are appended to `unread`.
// Returns how many could not be read.
inline constexpr uint32_t kSalvagePieceSectors = 0x4000;  // 8 MiB
uint64_t ReadAreaSalvaging(CSectorSource& source, uint64_t sectors, uint64_t lba, uint8_t* dest,
                           std::vector<uint64_t>* unread = nullptr);

// A directory of 32-byte entries (FAT, exFAT) with the sectors `unread`
// (ascending, counted from its start) left as zeros: hands each stretch of
// read sectors to parse, in order, up to the one holding the entry that ends
// the directory (first byte 0). With nothing unread, the whole directory.
void ForEachReadStretch(ByteView dir, const std::vector<uint32_t>& unread, const std::function<void(ByteView)>& parse);

}  // namespace trovium
