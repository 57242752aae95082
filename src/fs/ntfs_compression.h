#pragma once
// NTFS data that is not simply its clusters in order: what a non-resident
// $DATA says about compression and valid data, and reading compressed data
// unit by unit.

#include <atomic>
#include <cstdint>
#include <span>

#include "fs/ntfs_attribute.h"
#include "fs/ntfs_geometry.h"
#include "io/sector_source.h"
#include "store/file_record.h"

namespace trovium {

// Units larger than this are taken as damage (NTFS itself uses 16 clusters of
// at most 4 KiB).
inline constexpr uint32_t kNtfsMaxUnitBytes = 4u << 20;

// From the non-resident $DATA that starts the file: kFlagCompressed and
// unit_bytes for a compressed attribute (unit_bytes stays 0, so that reads
// fail, when its unit size is unusable), and valid_size when the initialized
// size ends before the real size.
void TakeNtfsDataLayout(const NtfsAttribute& data, const NtfsGeometry& geo, FileRecord& out);

// Reads bytes [offset, offset + length) of compressed data, whose extents in
// file order (holes included) are given, into out; `got` says how many were
// copied. Per unit: all clusters real is stored as is, all holes is zeros,
// real clusters followed by holes is LZNT1 to decompress. False when a read
// fails, the extents end first, a unit has real clusters after a hole or does
// not decompress, or stop says stop.
bool ReadCompressedBytes(std::span<const DataExtent> extents, uint32_t unit_bytes, CSectorSource& source,
                         uint64_t offset, uint64_t length, uint8_t* out, uint64_t& got,
                         const std::atomic<int>* stop = nullptr);

}  // namespace trovium
