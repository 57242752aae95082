/*
 * Works out how a non-resident $DATA is laid out, and reads compressed data back one unit at a
 * time. TakeNtfsDataLayout fills a FileRecord's valid size, compressed flag and unit size from the
 * attribute header. ReadCompressedBytes later takes that unit size together with the file's
 * extents. For each unit it asks ShapeOf how many real and hole bytes the extents give, then
 * copies, zero-fills or LZNT1-decompresses the unit to match.
 */
#include "fs/ntfs_compression.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fs/extent_bytes.h"
#include "fs/lznt1.h"
#include "io/sizes.h"

namespace trovium {

namespace {

constexpr size_t kAttributeFlags = 0x0C;
constexpr uint16_t kAttributeCompressed = 0x0001;
constexpr size_t kUnitShift = 0x22;  // log2 of clusters per compression unit
constexpr size_t kInitializedSize = 0x38;
constexpr uint8_t kMaxUnitShift = 16;

// What one unit's extents are: real bytes, then hole bytes, in file order.
struct UnitShape {
  uint64_t real = 0;
  uint64_t hole = 0;
  // Set when real bytes come after hole bytes in the same unit, a layout that is neither a stored
  // nor a compressed unit.
  bool real_after_hole = false;
};

// Walks the extents from extents_start and clips each one to [unit_start, unit_end), adding the
// overlap to real or hole. Extents that end before the unit add nothing, and the walk stops at the
// first extent that starts at or past unit_end.
UnitShape ShapeOf(std::span<const DataExtent> extents, uint64_t extents_start, uint64_t unit_start,
                  uint64_t unit_end) {
  UnitShape shape;
  uint64_t at = extents_start;
  for (const DataExtent& e : extents) {
    if (at >= unit_end) break;
    const uint64_t end = at + e.sector_count * kSectorBytes;  // the caller keeps the total in 63 bits
    const uint64_t from = std::max(at, unit_start);
    const uint64_t to = std::min(end, unit_end);
    if (to > from) {
      if (e.is_hole()) {
        shape.hole += to - from;
      } else {
        if (shape.hole) shape.real_after_hole = true;
        shape.real += to - from;
      }
    }
    at = end;
  }
  return shape;
}

}  // namespace

void TakeNtfsDataLayout(const NtfsAttribute& data, const NtfsGeometry& geo, FileRecord& out) {
  const uint64_t initialized = data.bytes.le64_or0(kInitializedSize);
  if (initialized < data.real_size()) out.valid_size = initialized;
  if (!(data.bytes.le16_or0(kAttributeFlags) & kAttributeCompressed)) return;
  out.flags |= kFlagCompressed;
  // The unit size is the cluster size shifted by this byte: with 8-sector (4096-byte) clusters and
  // shift 4, a unit is 65536 bytes.
  const uint8_t shift = data.bytes.u8_or0(kUnitShift);
  const uint64_t cluster_bytes = uint64_t{geo.cluster_sectors} * kSectorBytes;
  // With shift at most 16 and a cluster at most 4 MiB, the shift cannot overflow. On an unusable
  // size, unit_bytes is not written, although kFlagCompressed is already set.
  if (shift == 0 || shift > kMaxUnitShift || cluster_bytes == 0 || cluster_bytes > kNtfsMaxUnitBytes) return;
  const uint64_t unit = cluster_bytes << shift;
  if (unit <= kNtfsMaxUnitBytes) out.unit_bytes = static_cast<uint32_t>(unit);
}

bool ReadCompressedBytes(std::span<const DataExtent> extents, uint32_t unit_bytes, CSectorSource& source,
                         uint64_t offset, uint64_t length, uint8_t* out, uint64_t& got,
                         const std::atomic<int>* stop) {
  got = 0;
  if (length == 0) return true;
  if (!out || unit_bytes == 0 || unit_bytes % kSectorBytes != 0 || unit_bytes > kNtfsMaxUnitBytes) return false;
  uint64_t total_sectors = 0;  // byte positions below stay in 63 bits
  for (const DataExtent& e : extents) {
    if (e.sector_count > (INT64_MAX / kSectorBytes) - total_sectors) return false;
    total_sectors += e.sector_count;
  }
  if (offset > INT64_MAX - length) return false;
  std::vector<uint8_t> packed;
  std::vector<uint8_t> unit;
  size_t first = 0;             // the extent holding the current unit's start
  uint64_t first_start = 0;     // its first byte in the file
  while (got < length) {
    const uint64_t pos = offset + got;
    // Finds the unit holding pos: with unit_bytes 65536 and pos 70000, unit_start is 65536 and
    // unit_end is 131072, so at most 61072 bytes come from this unit.
    const uint64_t unit_start = pos - pos % unit_bytes;
    const uint64_t unit_end = unit_start + unit_bytes;
    // Units are visited in rising order, so `first` only moves forward; it stops at the first
    // extent whose end passes unit_start.
    while (first < extents.size() && first_start + extents[first].sector_count * kSectorBytes <= unit_start) {
      first_start += extents[first].sector_count * kSectorBytes;
      ++first;
    }
    if (first == extents.size()) return false;  // the data ends before the size
    const std::span<const DataExtent> rest = extents.subspan(first);
    const uint64_t take = std::min(length - got, unit_end - pos);
    const UnitShape shape = ShapeOf(rest, first_start, unit_start, unit_end);
    uint64_t n = 0;
    if (shape.hole == 0) {
      // Stored as is: read just what is wanted.
      if (!ReadExtentBytes(rest, source, pos - first_start, take, out + got, n, stop)) return false;
    } else if (shape.real == 0) {
      std::memset(out + got, 0, static_cast<size_t>(take));
    } else {
      // Real bytes after a hole fit neither a stored unit nor a compressed unit, whose real bytes
      // all come before its holes.
      if (shape.real_after_hole) return false;
      packed.resize(static_cast<size_t>(shape.real));
      unit.resize(unit_bytes);
      // The whole compressed stream, shape.real bytes from the unit's start, is read and
      // decompressed into unit_bytes; then only the wanted slice is copied out.
      if (!ReadExtentBytes(rest, source, unit_start - first_start, shape.real, packed.data(), n, stop)) return false;
      if (Lznt1DecompressUnit(ByteView(packed.data(), packed.size()), unit.data(), unit.size()) != Lznt1Result::kOk)
        return false;
      std::memcpy(out + got, unit.data() + (pos - unit_start), static_cast<size_t>(take));
    }
    got += take;
  }
  return true;
}

}  // namespace trovium
