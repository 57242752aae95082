#include "fs/ntfs_attribute_list.h"

#include <algorithm>

#include "fs/ntfs_attribute.h"

namespace trovium {

namespace {

constexpr size_t kEntryHeader = 0x1A;
constexpr uint16_t kInUse = 0x1;

uint16_t SequenceOf(ByteView record) { return record.le16_or0(0x10); }
bool InUse(ByteView record) { return (record.le16_or0(0x16) & kInUse) != 0; }
uint8_t NameLength(const NtfsAttribute& a) { return a.bytes.u8_or0(9); }

// An extension record belongs to the base when its base reference names it.
// Sequence numbers change when records are freed, so they are compared only
// while the base is in use.
bool PointsBack(ByteView base, uint32_t base_number, ByteView ext, const NtfsListEntry& entry) {
  if (!HasNtfsFileSignature(ext) || ext.size() < kNtfsResidentHeader) return false;
  const uint64_t ref = NtfsBaseReference(ext);
  if (ref == 0 || NtfsReferenceRecord(ref) != base_number) return false;
  if (!InUse(base)) return true;
  const uint16_t base_sequence = SequenceOf(base);
  if (base_sequence != 0 && NtfsReferenceSequence(ref) != 0 && NtfsReferenceSequence(ref) != base_sequence)
    return false;
  return entry.sequence == 0 || SequenceOf(ext) == entry.sequence;
}

// The record an entry names: the base itself, or a fetched extension record
// that points back; empty otherwise.
ByteView RecordOf(ByteView base, uint32_t base_number, const NtfsListEntry& entry, const NtfsRecordFetch& fetch) {
  if (entry.record == base_number) return base;
  const ByteView ext = fetch ? fetch(entry.record) : ByteView();
  return PointsBack(base, base_number, ext, entry) ? ext : ByteView();
}

// Little-endian bytes of a signed value, as few as keep its sign.
size_t SignedBytes(int64_t v) {
  size_t n = 1;
  while (n < 8) {
    const int64_t low = v >> (8 * n - 1);  // what sign extension from n bytes would need
    if (low == 0 || low == -1) break;
    ++n;
  }
  return n;
}

void AppendLe(std::vector<uint8_t>& out, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Appends one piece's runs to `out`, re-encoded so that its first cluster is
// relative to the last cluster of the pieces before (`lcn`, updated). False,
// with nothing appended, when the runs are damaged or do not cover exactly
// `clusters` clusters.
bool AppendPiece(ByteView pairs, uint64_t clusters, int64_t& lcn, std::vector<uint8_t>& out) {
  std::vector<uint8_t> encoded;
  int64_t piece_lcn = 0;  // each piece's runs start from cluster 0
  int64_t last = lcn;
  uint64_t covered = 0;
  size_t pos = 0;
  while (pos < pairs.size()) {
    const uint8_t header = pairs.u8_or0(pos);
    if (header == 0) break;
    const size_t length_bytes = header & 0x0F;
    const size_t offset_bytes = header >> 4;
    if (length_bytes == 0 || length_bytes > 8 || offset_bytes > 8 || !pairs.has(pos + 1, length_bytes + offset_bytes))
      return false;
    uint64_t length = 0;
    for (size_t i = 0; i < length_bytes; ++i) length |= uint64_t{pairs.u8_or0(pos + 1 + i)} << (8 * i);
    uint64_t offset = 0;
    for (size_t i = 0; i < offset_bytes; ++i) offset |= uint64_t{pairs.u8_or0(pos + 1 + length_bytes + i)} << (8 * i);
    if (offset_bytes > 0 && offset_bytes < 8 && (offset >> (8 * offset_bytes - 1)) & 1)
      offset |= ~uint64_t{0} << (8 * offset_bytes);
    // Lengths beyond 2^48 clusters and negative clusters are damage.
    if (length == 0 || length > (uint64_t{1} << 48) || covered + length > clusters) return false;
    covered += length;
    const size_t length_out = SignedBytes(static_cast<int64_t>(length));
    if (offset_bytes == 0) {  // sparse: no cluster
      encoded.push_back(static_cast<uint8_t>(length_out));
      AppendLe(encoded, length, length_out);
    } else {
      const int64_t delta = static_cast<int64_t>(offset);
      if (delta > (int64_t{1} << 48) || delta < -(int64_t{1} << 48)) return false;
      piece_lcn += delta;
      if (piece_lcn < 0 || piece_lcn > (int64_t{1} << 48)) return false;
      const int64_t relative = piece_lcn - last;
      const size_t offset_out = SignedBytes(relative);
      encoded.push_back(static_cast<uint8_t>(offset_out << 4 | length_out));
      AppendLe(encoded, length, length_out);
      AppendLe(encoded, static_cast<uint64_t>(relative), offset_out);
      last = piece_lcn;
    }
    pos += 1 + length_bytes + offset_bytes;
  }
  if (covered != clusters) return false;
  out.insert(out.end(), encoded.begin(), encoded.end());
  lcn = last;
  return true;
}

// The unnamed $DATA attribute of `record` starting at `vcn`.
bool FindDataPiece(ByteView record, uint64_t vcn, NtfsAttribute& out) {
  NtfsAttributeWalk walk(record);
  NtfsAttribute a;
  while (walk.Next(a)) {
    if (a.type != kNtfsData || NameLength(a) != 0) continue;
    if (a.non_resident ? a.start_vcn() == vcn : vcn == 0) {
      out = a;
      return true;
    }
  }
  return false;
}

}  // namespace

uint64_t NtfsBaseReference(ByteView record) { return record.le64_or0(0x20); }

void ParseNtfsAttributeList(ByteView list, uint64_t record_limit, NtfsAttributeList& out) {
  out.entries.clear();
  out.complete = true;
  size_t pos = 0;
  while (pos < list.size()) {
    uint16_t length = 0;
    if (!list.has(pos, kEntryHeader) || !list.le16(pos + 4, length) || length < kEntryHeader ||
        !list.has(pos, length)) {
      out.complete = false;
      return;
    }
    NtfsListEntry e;
    e.type = list.le32_or0(pos);
    e.named = list.u8_or0(pos + 6) != 0;
    e.start_vcn = list.le64_or0(pos + 8);
    const uint64_t ref = list.le64_or0(pos + 0x10);
    const uint64_t number = ref & 0xFFFFFFFFFFFFull;
    e.sequence = NtfsReferenceSequence(ref);
    pos += length;
    if (number >= record_limit || number > UINT32_MAX) {
      out.complete = false;
      continue;
    }
    e.record = static_cast<uint32_t>(number);
    out.entries.push_back(e);
  }
}

bool ReadNtfsAttributeListBytes(ByteView base, const NtfsRunReader& read_runs, std::vector<uint8_t>& out) {
  out.clear();
  NtfsAttribute list;
  if (!FindNtfsAttribute(base, kNtfsAttributeList, list)) return false;
  if (!list.non_resident) {
    const ByteView value = list.value();
    if (value.empty() || value.size() > kNtfsMaxAttributeListBytes) return false;
    out.assign(value.data(), value.data() + value.size());
    return true;
  }
  const uint64_t bytes = list.real_size();
  if (bytes == 0 || bytes > kNtfsMaxAttributeListBytes || list.start_vcn() != 0 || !read_runs) return false;
  if (!read_runs(list.mapping_pairs(), bytes, out) || out.size() != bytes) {
    out.clear();
    return false;
  }
  return true;
}

bool NtfsListedRecords(ByteView base, uint32_t base_number, const NtfsAttributeList& list, uint32_t type,
                       const NtfsRecordFetch& fetch, std::vector<ByteView>& records) {
  records.clear();
  std::vector<uint32_t> seen;
  bool complete = list.complete;
  for (const NtfsListEntry& e : list.entries) {
    if (e.type != type || std::find(seen.begin(), seen.end(), e.record) != seen.end()) continue;
    seen.push_back(e.record);
    const ByteView record = RecordOf(base, base_number, e, fetch);
    if (record.empty()) {
      complete = false;
      continue;
    }
    records.push_back(record);
  }
  return complete;
}

void JoinNtfsListedData(ByteView base, uint32_t base_number, const NtfsAttributeList& list,
                        const NtfsRecordFetch& fetch, uint64_t cluster_bytes, NtfsJoinedData& out) {
  out = NtfsJoinedData{};
  std::vector<NtfsListEntry> pieces;
  for (const NtfsListEntry& e : list.entries)
    if (e.type == kNtfsData && !e.named) pieces.push_back(e);
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const NtfsListEntry& a, const NtfsListEntry& b) { return a.start_vcn < b.start_vcn; });
  int64_t lcn = 0;
  bool whole = list.complete;
  for (const NtfsListEntry& e : pieces) {
    // The next piece must start where the runs so far end: a repeat or an
    // overlap is as unsure as a gap.
    NtfsAttribute a;
    const ByteView record = RecordOf(base, base_number, e, fetch);
    if (e.start_vcn != out.clusters || record.empty() || !FindDataPiece(record, e.start_vcn, a)) {
      whole = false;
      break;
    }
    if (!a.non_resident) {  // a resident value has no runs: it is the whole of the data
      out.have_data = true;
      out.resident = true;
      out.real_size = a.value().size();
      whole = whole && pieces.size() == 1;
      break;
    }
    const uint64_t last_vcn = a.bytes.le64_or0(24);
    if (last_vcn < e.start_vcn || last_vcn - e.start_vcn >= (uint64_t{1} << 48)) {
      whole = false;
      break;
    }
    if (e.start_vcn == 0) {
      out.have_data = true;
      out.real_size = a.real_size();
      out.first_piece.assign(a.bytes.data(), a.bytes.data() + a.bytes.size());
    }
    if (!AppendPiece(a.mapping_pairs(), last_vcn - e.start_vcn + 1, lcn, out.pairs)) {
      whole = false;
      break;
    }
    out.clusters = last_vcn + 1;
  }
  if (!out.pairs.empty()) out.pairs.push_back(0);
  const bool covers = out.resident || (cluster_bytes != 0 &&
                                         out.clusters >= out.real_size / cluster_bytes + (out.real_size % cluster_bytes != 0));
  out.complete = whole && out.have_data && covers;
}

}  // namespace trovium
