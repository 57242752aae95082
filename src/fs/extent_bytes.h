#pragma once
// Bytes of data laid out as extents in file order, holes read as zeros.

#include <atomic>
#include <cstdint>
#include <span>

#include "io/sector_source.h"
#include "store/file_record.h"

namespace trovium {

// Reads bytes [offset, offset + length) of the data the extents describe into
// out (room for `length` bytes); `got` says how many were copied. Holes give
// zeros without a read. Whole sectors go straight into out; a sector only
// partly wanted is read aside. False when a read failed, the extents end
// first, or stop says stop.
bool ReadExtentBytes(std::span<const DataExtent> extents, CSectorSource& source, uint64_t offset, uint64_t length,
                     uint8_t* out, uint64_t& got, const std::atomic<int>* stop = nullptr);

}  // namespace trovium
