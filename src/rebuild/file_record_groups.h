#pragma once
// While a scan runs, the NTFS file records of consecutive chunks are gathered
// into groups; a group is closed by a chunk without file records next to it,
// and a closed group is rebuilt into volumes at once.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "io/scan_hit.h"

namespace trovium {

struct FileRecordGroupEntry {
  uint64_t chunk_lba = 0;
  std::vector<ScanHit> hits;  // the chunk's kind-224 hits, in order
};

// One entry per examined chunk holding file records whose group is not used
// yet, in ascending chunk LBA.
struct FileRecordGroups {
  std::vector<FileRecordGroupEntry> entries;
};

// After each chunk: a chunk with file records adds its entry and closes
// nothing; any other chunk closes the group just before it and the group just
// after it. The group after is used only when the chunk after its last entry
// is done (`chunk_done`: outside the scan range or the map, or examined).
// Returns the joined hits of each group used, the group before first; their
// entries leave the list.
std::vector<std::vector<ScanHit>> TakeClosedGroups(FileRecordGroups& groups, std::span<const ScanHit> chunk_hits,
                                                   uint64_t chunk_lba, uint32_t file_records,
                                                   const std::function<bool(uint64_t chunk_lba)>& chunk_done);

}  // namespace trovium
