/*
 * Collects files whose attributes span several MFT records and rebuilds each one as a single
 * FileRecord. During the walk, KeepExtension stores extension records by number, and KeepBase
 * stores base records with their attribute-list bytes, read at once through ReadNtfsRunBytes.
 * Assemble must run after the walk, when every extension is known, and hands each rebuilt base to
 * the sink. AssembleNtfsListedRecord does the joining: it takes names from the records the list
 * points to and joins the data runs across pieces.
 */
#include "fs/ntfs_listed_files.h"

#include <algorithm>

#include "fs/ntfs_attribute.h"
#include "fs/ntfs_compression.h"
#include "fs/ntfs_runlist.h"
#include "io/sizes.h"

namespace trovium {

bool ReadNtfsRunBytes(CSectorSource& source, const NtfsGeometry& geo, ByteView pairs, uint64_t bytes,
                      std::vector<uint8_t>& out) {
  out.clear();
  if (bytes == 0 || bytes > kNtfsMaxAttributeListBytes) return false;
  std::vector<NtfsRun> runs;
  std::vector<DataExtent> extents;
  if (!NtfsRunsToExtents(geo, pairs, runs, extents)) return false;
  // Whole sectors are read and then trimmed to the byte count: 1000 bytes read 2 sectors (1024
  // bytes) and keep 1000.
  const uint64_t sectors = SectorsFor(bytes);
  out.resize(static_cast<size_t>(sectors * kSectorBytes));
  uint64_t done = 0;
  for (const DataExtent& e : extents) {
    if (done >= sectors) break;
    const uint64_t count = std::min(e.sector_count, sectors - done);
    // A failed read stops the loop; the shortfall check below then empties out and returns false.
    if (!ReadSectors(static_cast<uint32_t>(count), source, out.data() + done * kSectorBytes, e.start_lba)) break;
    done += count;
  }
  if (done < sectors) {
    out.clear();
    return false;
  }
  out.resize(static_cast<size_t>(bytes));
  return true;
}

bool AssembleNtfsListedRecord(FileRecord& out, std::vector<NtfsLink>& links, ByteView base, ByteView list_bytes,
                              const NtfsRecordFetch& fetch, const NtfsParseContext& ctx, bool allow_system) {
  links.clear();
  uint32_t number = 0;
  const uint32_t record_bytes = ctx.geo.record_bytes;
  // The record number sits at 0x2C. Numbers at or past record_limit, and records shorter than
  // record_bytes, are refused before out is touched.
  if (!HasNtfsFileSignature(base) || !base.le32(0x2C, number) || number >= ctx.record_limit ||
      base.size() < record_bytes)
    return false;
  base = base.sub(0, record_bytes);
  out = FileRecord{};
  out.index = number;
  // The low two bits of the flags at 0x16 give the record's state.
  out.set_state(base.le16_or0(0x16) & 3u);

  bool system = false;
  NtfsAttribute info;
  // Times come from $STANDARD_INFORMATION offsets 0, 8 and 24, and the attribute flags from offset
  // 32, so the value needs at least 36 bytes.
  if (FindNtfsAttribute(base, kNtfsStandardInformation, info) && info.value().size() >= 36) {
    const ByteView v = info.value();
    out.ctime = NtfsTimeToPacked(v.le64_or0(0));
    out.mtime = NtfsTimeToPacked(v.le64_or0(8));
    out.atime = NtfsTimeToPacked(v.le64_or0(24));
    system = (v.le32_or0(32) & kNtfsSystemAttribute) != 0;
  }

  NtfsAttributeList list;
  ParseNtfsAttributeList(list_bytes, ctx.record_limit, list);
  std::vector<ByteView> named;
  NtfsListedRecords(base, number, list, kNtfsFileName, fetch, named);
  for (const ByteView record : named) CollectNtfsLinks(record, links);
  const int shown = PrimaryNtfsLink(links);
  // When no name is found, this returns true with out's name empty, and Assemble skips such
  // records.
  if (shown < 0) return true;
  out.parent = links[shown].parent;
  out.name = links[shown].name;
  // A "$" name on a system-flagged file is refused unless allowed. The exception is a recycle-bin
  // name, which is renamed and marked as a deleted directory.
  if (system && out.name[0] == '$') {
    if (IsRecycleBinName(out.name)) {
      out.name = kRecycleBinName;
      out.set_state(kStateDeletedDir);
    } else if (!allow_system) {
      return false;
    }
  }

  NtfsJoinedData data;
  JoinNtfsListedData(base, number, list, fetch, uint64_t{ctx.geo.cluster_sectors} * kSectorBytes, data);
  if (!data.have_data) return true;
  if (data.resident) {
    // The resident value is read again from the base record by its place.
    NtfsAttribute value;
    if (FindNtfsAttribute(base, kNtfsData, value) && !value.non_resident) {
      out.flags |= kFlagResident;
      // A size larger than a record of this length can hold resident is recorded as 0.
      out.size = data.real_size > NtfsMaxResidentValue(record_bytes) ? 0 : data.real_size;
    }
    return true;
  }
  out.size = data.real_size;
  // Compression and the valid data length are told by the first piece alone.
  if (!data.first_piece.empty()) {
    NtfsAttribute first;
    first.type = kNtfsData;
    first.non_resident = true;
    first.bytes = ByteView(data.first_piece.data(), data.first_piece.size());
    TakeNtfsDataLayout(first, ctx.geo, out);
  }
  // Runs are stored only when more than one byte of pairs was joined, and only while that length
  // fits in run_info.
  if (data.pairs.size() > 1 && data.pairs.size() <= UINT32_MAX) {
    out.runs = std::move(data.pairs);
    out.run_info = static_cast<uint32_t>(out.runs.size());
  }
  return true;
}

bool NtfsListedFiles::KeepExtension(ByteView record, uint64_t record_limit, uint32_t record_bytes) {
  uint32_t number = 0;
  if (!HasNtfsFileSignature(record) || !record.le32(0x2C, number) || number >= record_limit ||
      record.size() < record_bytes || NtfsBaseReference(record) == 0)
    return false;
  // Records are keyed by number, so a second extension with the same number replaces the first.
  extensions_[number].assign(record.data(), record.data() + record_bytes);
  return true;
}

bool NtfsListedFiles::KeepBase(ByteView record, uint64_t lba, uint64_t record_limit, CSectorSource& source,
                               const NtfsGeometry& geo) {
  uint32_t number = 0;
  if (!HasNtfsFileSignature(record) || !record.le32(0x2C, number) || number >= record_limit ||
      record.size() < geo.record_bytes)
    return false;
  record = record.sub(0, geo.record_bytes);
  Base b;
  b.lba = lba;
  const auto read = [&](ByteView pairs, uint64_t bytes, std::vector<uint8_t>& out) {
    return ReadNtfsRunBytes(source, geo, pairs, bytes, out);
  };
  // An unreadable list leaves the base to the record parser: its own
  // attributes are all that is known then.
  if (!ReadNtfsAttributeListBytes(record, read, b.list)) return false;
  b.record.assign(record.data(), record.data() + record.size());
  bases_.push_back(std::move(b));
  return true;
}

void NtfsListedFiles::Assemble(const NtfsParseContext& ctx, const Sink& sink) const {
  // Numbers not kept as extensions yield an empty view.
  const NtfsRecordFetch fetch = [this](uint32_t record) {
    const auto it = extensions_.find(record);
    return it == extensions_.end() ? ByteView() : ByteView(it->second.data(), it->second.size());
  };
  FileRecord rec;
  std::vector<NtfsLink> links;
  for (const Base& b : bases_) {
    const ByteView base(b.record.data(), b.record.size());
    const ByteView list(b.list.data(), b.list.size());
    if (!AssembleNtfsListedRecord(rec, links, base, list, fetch, ctx, false) || rec.name.empty()) continue;
    sink(rec, links, b.lba);
  }
}

}  // namespace trovium
