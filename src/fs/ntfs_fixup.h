#pragma once
// The update-sequence fix-up of a file record: the last two bytes of each
// 512-byte stride were swapped out for the sequence number when the record
// was written and are put back from the array at 0x30.

#include <cstddef>
#include <cstdint>

namespace trovium {

// Restores the last two bytes of each 512-byte stride (510-511, 1022-1023, ...)
// from 0x32, 0x34, ..., in place. Does nothing (and returns false) unless
// size is 1024 or 4096.
bool ApplyNtfsFixup(uint8_t* record, size_t size);

}  // namespace trovium
