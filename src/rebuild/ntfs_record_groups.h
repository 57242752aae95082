#pragma once
// Grouping file-record hits into runs that were written next to each other in
// one MFT: each record lies two sectors per record number after the group's
// first. One forward pass with a bounded look-ahead.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "io/file_record_summary.h"
#include "io/scan_hit.h"

namespace trovium {

// A file-record hit with the summary its payload names.
struct RecordHit {
  uint64_t lba = 0;
  const FileRecordSummary* summary = nullptr;  // never null in a group
};

// More consecutive misses than this end a group's search.
inline constexpr uint32_t kGroupMaxMisses = 20;

// Groups `records` (in hit order) starting at each position in turn: a hit
// joins when its record number R exceeds the first's R0 and its LBA is the
// first's plus (R - R0) * 2 sectors, all in 64 bits. The next group starts
// after the last hit taken. Groups of fewer than min_hits are dropped.
std::vector<std::vector<RecordHit>> GroupRecordHits(std::span<const RecordHit> records, size_t min_hits);

}  // namespace trovium
