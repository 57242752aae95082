#pragma once
// The two small summaries the deep scan keeps of NTFS structures it finds
// outside any known MFT: what a file record says of itself (FileRecordSummary)
// and which directory an index block belongs to. Volumes are later rebuilt
// from them (rebuild/ntfs_from_records.h).

#include <cstdint>
#include <optional>
#include <vector>

#include "core/byte_view.h"
#include "io/file_record_summary.h"

namespace trovium {

// summary_flags bits.
inline constexpr uint8_t kSummaryInUse = 1u << 0;
inline constexpr uint8_t kSummaryDirectory = 1u << 1;
inline constexpr uint8_t kSummaryResidentData = 1u << 2;
inline constexpr uint8_t kSummaryIndexAllocation = 1u << 3;

// Summarises a 1024-byte file record, fix-up already applied. False when the
// record has no $STANDARD_INFORMATION, no $FILE_NAME or no usable name.
bool SummariseFileRecord(ByteView record, FileRecordSummary& out);

// The owner of an index block: the low half of the parent reference of its
// first entry that is a plain or last entry with a name other than a DOS
// name. `block` is the block from its "INDX" on, as much of it as is at hand;
// the fix-up is applied to the whole strides present. False when no such
// entry lies within the bytes given.
bool SummariseIndexBlock(ByteView block, uint32_t& owner);

// The file references (low halves) of an index block's entries with names
// other than DOS names, in order, until the last entry or the first damaged
// one; fixed up as above. Empty when the bytes are not an index block.
std::vector<uint32_t> IndexBlockEntries(ByteView block);

// The structure detector's step for a file-record hit: `bytes` holds the
// record from its first sector on; a copy of its first 1024 bytes is fixed up
// and summarised. None when fewer than 1024 bytes are given or no summary can
// be made.
std::optional<FileRecordSummary> SummariseFileRecordHit(ByteView bytes);

}  // namespace trovium
