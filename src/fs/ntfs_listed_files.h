#pragma once
// Files whose attributes an $ATTRIBUTE_LIST spreads over several file
// records: while the MFT is walked their base records (with the list's
// bytes) and every extension record are kept aside, since an extension
// record may come before or after its base; afterwards each base is put
// together into one FileRecord.

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "core/byte_view.h"
#include "fs/ntfs_attribute_list.h"
#include "fs/ntfs_links.h"
#include "fs/ntfs_record.h"
#include "io/sector_source.h"

namespace trovium {

// Reads `bytes` bytes of data through its mapping pairs (at most
// kNtfsMaxAttributeListBytes). False when the runs do not cover them or a
// read fails.
bool ReadNtfsRunBytes(CSectorSource& source, const NtfsGeometry& geo, ByteView pairs, uint64_t bytes,
                      std::vector<uint8_t>& out);

// Puts together a base record and the records its list names: index, state
// and times from the base, name and parent of the link shown (PrimaryNtfsLink)
// with every link in `links`, size and the joined runs of the unnamed $DATA.
// A resident $DATA counts only in the base record. Refused like the record
// parser refuses: no "FILE", a number out of range, a "$" system file unless
// allowed. True with an empty name when no name was found.
bool AssembleNtfsListedRecord(FileRecord& out, std::vector<NtfsLink>& links, ByteView base, ByteView list_bytes,
                              const NtfsRecordFetch& fetch, const NtfsParseContext& ctx, bool allow_system);

class NtfsListedFiles {
 public:
  // Keeps the record aside when it is an extension record (a base reference
  // at 0x20); true when it was kept, and the caller leaves it to Assemble.
  bool KeepExtension(ByteView record, uint64_t record_limit, uint32_t record_bytes);
  // Keeps a base record whose parse met an attribute list, with the list's
  // bytes (read then, through `source`); true when it was kept, and the
  // caller leaves it to Assemble. False when the list cannot be read: the
  // record's own attributes are then all that is known. `lba` is where the
  // record lies.
  bool KeepBase(ByteView record, uint64_t lba, uint64_t record_limit, CSectorSource& source, const NtfsGeometry& geo);

  // Each base kept, put together; `lba` is the base record's place.
  using Sink = std::function<void(FileRecord& record, const std::vector<NtfsLink>& links, uint64_t lba)>;
  void Assemble(const NtfsParseContext& ctx, const Sink& sink) const;

 private:
  struct Base {
    uint64_t lba = 0;
    std::vector<uint8_t> record;
    std::vector<uint8_t> list;
  };
  std::vector<Base> bases_;
  std::unordered_map<uint32_t, std::vector<uint8_t>> extensions_;
};

}  // namespace trovium
