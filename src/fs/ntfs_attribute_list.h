#pragma once
// $ATTRIBUTE_LIST: a file whose attributes do not fit its file record keeps
// the rest in extension records, and the list in the base record names, for
// each attribute, the record that holds it. Here: reading the list, finding
// the records it names (each must point back at its base) and joining the
// pieces of the unnamed $DATA into one run list.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/byte_view.h"

namespace trovium {

// A list longer than this is taken as damage.
inline constexpr uint64_t kNtfsMaxAttributeListBytes = 256 * 1024;

struct NtfsListEntry {
  uint32_t type = 0;
  bool named = false;
  uint64_t start_vcn = 0;
  uint32_t record = 0;     // the record holding the attribute
  uint16_t sequence = 0;   // that record's sequence number; 0 when not given
};

struct NtfsAttributeList {
  std::vector<NtfsListEntry> entries;
  bool complete = true;  // false when an entry was damaged or refused
};

// The entries of the list's bytes. An entry shorter than its header, of
// length 0 or reaching past the list ends the walk; an entry naming a record
// at or beyond record_limit is left out. Either makes the list incomplete.
void ParseNtfsAttributeList(ByteView list, uint64_t record_limit, NtfsAttributeList& out);

// Base reference of a file record (record number and sequence at 0x20); 0 for
// a base record.
uint64_t NtfsBaseReference(ByteView record);
inline uint32_t NtfsReferenceRecord(uint64_t reference) {
  const uint64_t number = reference & 0xFFFFFFFFFFFFull;
  return number > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(number);
}
inline uint16_t NtfsReferenceSequence(uint64_t reference) { return static_cast<uint16_t>(reference >> 48); }

// The list's bytes of a base record: a resident list is copied, a non-resident
// one is read through `read_runs` (mapping pairs, byte count wanted, output),
// never more than kNtfsMaxAttributeListBytes. False when the record has no
// list or it cannot be had.
using NtfsRunReader = std::function<bool(ByteView pairs, uint64_t bytes, std::vector<uint8_t>& out)>;
bool ReadNtfsAttributeListBytes(ByteView base, const NtfsRunReader& read_runs, std::vector<uint8_t>& out);

// An extension record by number; empty when it is not known.
using NtfsRecordFetch = std::function<ByteView(uint32_t record)>;

// The records the list names for attributes of `type` (the base itself
// included), each once, in list order. A named record that is unknown, or
// that does not point back at the base (record number, and the base's
// sequence when the base has one; its own sequence when the list gives it),
// is left out and makes the result incomplete (false).
bool NtfsListedRecords(ByteView base, uint32_t base_number, const NtfsAttributeList& list, uint32_t type,
                       const NtfsRecordFetch& fetch, std::vector<ByteView>& records);

// The unnamed $DATA of a file put together from its pieces.
struct NtfsJoinedData {
  bool have_data = false;         // the piece at VCN 0 was found
  bool resident = false;          // that piece is resident (in the base record)
  uint64_t real_size = 0;         // from the piece at VCN 0
  std::vector<uint8_t> first_piece;  // the piece at VCN 0, header included, when not resident
  std::vector<uint8_t> pairs;     // mapping pairs of the pieces joined, 0-terminated
  uint64_t clusters = 0;          // clusters the joined runs cover
  bool complete = false;          // every piece found, contiguous, and the runs cover the size
};

// Joins the pieces of the unnamed $DATA the list names, in VCN order from VCN
// 0, into one run list (sparse runs stay runs without a cluster). A piece
// that is missing, damaged, overlapping or leaving a gap ends the join: what
// came before is kept and the result is not complete.
void JoinNtfsListedData(ByteView base, uint32_t base_number, const NtfsAttributeList& list,
                        const NtfsRecordFetch& fetch, uint64_t cluster_bytes, NtfsJoinedData& out);

}  // namespace trovium
