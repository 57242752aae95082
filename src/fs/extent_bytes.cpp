/*
 * Copies a byte range of extent-described data into the caller's buffer by walking the extents in
 * file order. Holes are zero-filled, and sectors are read in pieces of at most 8192. A piece that
 * starts mid-sector or runs past the wanted length goes through one scratch buffer that is reused
 * for each such piece.
 */
#include "fs/extent_bytes.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "io/sizes.h"
#include "io/stop_flag.h"

namespace trovium {

namespace {

constexpr uint64_t kPieceSectors = 8192;  // 4 MiB a read

}  // namespace

bool ReadExtentBytes(std::span<const DataExtent> extents, CSectorSource& source, uint64_t offset, uint64_t length,
                     uint8_t* out, uint64_t& got, const std::atomic<int>* stop) {
  got = 0;
  if (length == 0) return true;
  if (!out) return false;
  // Walk the extents to the one holding `offset`, then read by whole sectors.
  std::vector<uint8_t> aside;
  uint64_t skip = offset;  // bytes still to pass over before the wanted part
  for (const DataExtent& e : extents) {
    if (got >= length) break;
    // Rejects an extent whose byte size would overflow 64 bits, rather than letting it wrap and
    // skip wrongly.
    if (e.sector_count > UINT64_MAX / kSectorBytes) return false;
    const uint64_t extent_bytes = e.sector_count * kSectorBytes;
    if (skip >= extent_bytes) {
      skip -= extent_bytes;
      continue;
    }
    if (e.is_hole()) {
      const uint64_t take = std::min(length - got, extent_bytes - skip);
      std::memset(out + got, 0, static_cast<size_t>(take));
      got += take;
      skip = 0;
      continue;
    }
    uint64_t sector = skip / kSectorBytes;
    uint64_t in_sector = skip % kSectorBytes;
    skip = 0;
    while (sector < e.sector_count && got < length) {
      if (StopRequested(stop)) return false;
      const uint64_t left = length - got;
      // The piece is capped by the read size, the sectors left in the extent, and the sectors
      // covering the rest of the wanted bytes.
      const uint64_t count = std::min({kPieceSectors, e.sector_count - sector, SectorsFor(in_sector + left)});
      const uint64_t whole = count * kSectorBytes;
      // An aligned piece that is wanted whole is read straight into out, with no copy.
      if (in_sector == 0 && whole <= left) {
        if (!ReadSectors(static_cast<uint32_t>(count), source, out + got, e.start_lba + sector)) return false;
        got += whole;
      } else {
        aside.resize(static_cast<size_t>(whole));
        if (!ReadSectors(static_cast<uint32_t>(count), source, aside.data(), e.start_lba + sector)) return false;
        const uint64_t take = std::min(left, whole - in_sector);
        std::memcpy(out + got, aside.data() + in_sector, static_cast<size_t>(take));
        got += take;
      }
      sector += count;
      // Only the first piece after the skip can start mid-sector.
      in_sector = 0;
    }
  }
  // This is false when the extents ended before length bytes were produced.
  return got == length;
}

}  // namespace trovium
