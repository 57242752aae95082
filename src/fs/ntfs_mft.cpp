/*
 * Locates the MFT and its mirror through records 0 and 1, reads file records with their
 * update-sequence fix-up, and salvages records that fail to read. LocateNtfsMft and
 * LocateNtfsMftMirror read that record's $DATA runs, first at the MFT position and then at the
 * mirror position. When the MFT is spread over extension records, they extend those runs through
 * record 0's attribute list. NtfsMftRecordCount turns a location into a record count, which
 * SalvageNtfsFileRecords uses to tell which records have a copy in the mirror.
 */
#include "fs/ntfs_mft.h"

#include <algorithm>
#include <map>

#include "core/byte_view.h"
#include "fs/ntfs_attribute.h"
#include "fs/ntfs_attribute_list.h"
#include "fs/ntfs_fixup.h"
#include "fs/ntfs_listed_files.h"
#include "fs/ntfs_runlist.h"
#include "fs/salvage_read.h"

namespace trovium {

bool ReadNtfsFileRecords(CSectorSource& source, uint32_t count, uint64_t lba, uint8_t* buffer,
                         uint32_t record_bytes) {
  if (record_bytes != kNtfsRecordBytes && record_bytes != kNtfsMaxRecordBytes) return false;
  // Capping count keeps count * record_bytes within kMaxReadBytes, so the sector product cannot
  // overflow.
  if (count == 0 || count > kMaxReadBytes / record_bytes) return false;
  const bool ok = ReadSectors(count * (record_bytes / kSectorBytes), source, buffer, lba);
  // The fix-up is applied to each record whatever the read returned; only ok reports a failure.
  for (uint32_t i = 0; i < count; ++i) ApplyNtfsFixup(buffer + size_t{i} * record_bytes, record_bytes);
  return ok;
}

namespace {

// The extents of mapping pairs; false when they are damaged, sparse (an MFT
// cannot be) or leave the volume.
bool ExtentsOf(const NtfsGeometry& geo, ByteView pairs, NtfsMftLocation& out) {
  std::vector<NtfsRun> runs;
  if (!DecodeNtfsRunList(pairs, runs) || runs.empty() || !NtfsRunsToLba(geo, runs)) return false;
  std::vector<DataExtent> extents;
  for (const NtfsRun& r : runs) {
    // Runs with a zero cluster_delta are refused along with sparse ones.
    if (r.sparse || r.cluster_delta == 0) return false;
    extents.push_back({r.start_lba, r.sector_count});
  }
  out.extents = std::move(extents);
  return true;
}

// The LBA of MFT record `number` through the extents known; 0 when they do
// not reach it.
uint64_t RecordLba(const std::vector<DataExtent>& extents, uint64_t number, uint32_t record_sectors) {
  // Records are counted off extent by extent: with 2-sector records, record 5 is sector 10. Past
  // an 8-sector first extent, that becomes sector 2 of the next extent, found at that extent's
  // start plus 2.
  uint64_t sector = number * record_sectors;
  for (const DataExtent& e : extents) {
    if (sector + record_sectors <= e.sector_count) return e.start_lba + sector;
    if (sector < e.sector_count) return 0;  // a record split over two extents: not met in practice
    sector -= e.sector_count;
  }
  return 0;
}

// A large or fragmented MFT continues its $DATA in extension records that
// record 0's attribute list names; they are read through the extents known
// from record 0, and the pieces joined. What cannot be joined surely leaves
// the extents of record 0 alone.
void JoinMftPieces(CSectorSource& source, const NtfsGeometry& geo, ByteView record0, NtfsMftLocation& out) {
  const auto read = [&](ByteView pairs, uint64_t bytes, std::vector<uint8_t>& list) {
    return ReadNtfsRunBytes(source, geo, pairs, bytes, list);
  };
  std::vector<uint8_t> list_bytes;
  if (!ReadNtfsAttributeListBytes(record0, read, list_bytes)) return;
  uint64_t known_sectors = 0;
  for (const DataExtent& e : out.extents) known_sectors += e.sector_count;
  // The extension numbers the list may name are bounded by the larger of the declared size and the
  // size of the extents already known.
  const uint64_t record_limit = std::max(out.real_size, known_sectors * kSectorBytes) / geo.record_bytes;
  NtfsAttributeList list;
  ParseNtfsAttributeList(ByteView(list_bytes.data(), list_bytes.size()), record_limit, list);
  std::map<uint32_t, std::vector<uint8_t>> records;
  // Each extension record is read at most once and cached; a failed read is cached as an empty
  // vector.
  const NtfsRecordFetch fetch = [&](uint32_t number) {
    auto it = records.find(number);
    if (it == records.end()) {
      std::vector<uint8_t> bytes(geo.record_bytes);
      const uint64_t lba = RecordLba(out.extents, number, geo.record_sectors());
      if (lba == 0 || !ReadNtfsFileRecords(source, 1, lba, bytes.data(), geo.record_bytes)) bytes.clear();
      it = records.emplace(number, std::move(bytes)).first;
    }
    return ByteView(it->second.data(), it->second.size());
  };
  NtfsJoinedData data;
  JoinNtfsListedData(record0, 0, list, fetch, uint64_t{geo.cluster_sectors} * kSectorBytes, data);
  NtfsMftLocation joined;
  // A resident or empty joined $DATA, or pairs that do not decode to volume extents, leaves record
  // 0's own extents and real_size unchanged.
  if (data.resident || data.pairs.empty() || !ExtentsOf(geo, ByteView(data.pairs.data(), data.pairs.size()), joined))
    return;
  out.extents = std::move(joined.extents);
  out.real_size = data.real_size;
}

// The $DATA extents of the record at lba.
bool DataExtentsAt(CSectorSource& source, const NtfsGeometry& geo, uint64_t lba, NtfsMftLocation& out) {
  uint8_t record[kNtfsMaxRecordBytes];
  if (!ReadNtfsFileRecords(source, 1, lba, record, geo.record_bytes)) return false;
  const ByteView view(record, geo.record_bytes);
  NtfsAttribute data;
  if (!HasNtfsFileSignature(view) || !FindNtfsAttribute(view, kNtfsData, data) || !data.non_resident) return false;
  const ByteView pairs = data.mapping_pairs();
  if (pairs.size() <= 2 || !ExtentsOf(geo, pairs, out)) return false;
  out.real_size = data.real_size();
  JoinMftPieces(source, geo, view, out);
  return true;
}

bool LocateRecord(CSectorSource& source, const NtfsGeometry& geo, uint64_t record, NtfsMftLocation& out) {
  // The same record offset is tried in the MFT and then in the mirror, so a damaged record 0 can
  // still be found through its copy.
  const uint64_t offset = record * geo.record_sectors();
  return DataExtentsAt(source, geo, geo.mft_lba() + offset, out) ||
         DataExtentsAt(source, geo, geo.mirror_lba() + offset, out);
}

}  // namespace

void SalvageNtfsFileRecords(CSectorSource& source, const NtfsGeometry& geo, const NtfsMftLocation* mirror,
                            uint64_t first_number, uint32_t count, uint64_t lba, uint8_t* buffer,
                            VolumeReadErrors& errors) {
  const uint32_t record_bytes = geo.record_bytes;
  const uint32_t record_sectors = geo.record_sectors();
  if (record_bytes != kNtfsRecordBytes && record_bytes != kNtfsMaxRecordBytes) return;
  // Only records below the mirror's own record count have a copy to fall back on; without a
  // mirror, no record does.
  const uint64_t mirror_records = mirror ? NtfsMftRecordCount(geo, *mirror) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* record = buffer + size_t{i} * record_bytes;
    const uint64_t bad = ReadSectorsSalvaging(source, record_sectors, lba + uint64_t{i} * record_sectors, record);
    if (bad == 0) {
      ApplyNtfsFixup(record, record_bytes);
      continue;
    }
    errors.sectors += bad;
    // A record with bad sectors is zeroed before its copy is tried, and zeroed again if that read
    // also fails, so no partly read bytes remain. It then counts as one lost record.
    std::fill(record, record + record_bytes, uint8_t{0});
    // The first records ($MFT, $MFTMirr, $LogFile, $Volume) have a second copy.
    const uint64_t number = first_number + i;
    const uint64_t mirror_lba = number < mirror_records ? RecordLba(mirror->extents, number, record_sectors) : 0;
    if (mirror_lba != 0 && ReadNtfsFileRecords(source, 1, mirror_lba, record, record_bytes)) continue;
    std::fill(record, record + record_bytes, uint8_t{0});
    ++errors.records;
  }
}

bool LocateNtfsMft(CSectorSource& source, const NtfsGeometry& geo, NtfsMftLocation& mft) {
  return LocateRecord(source, geo, 0, mft);
}

bool LocateNtfsMftMirror(CSectorSource& source, const NtfsGeometry& geo, NtfsMftLocation& mirror) {
  return LocateRecord(source, geo, 1, mirror);
}

uint64_t NtfsMftRecordCount(const NtfsGeometry& geo, const NtfsMftLocation& mft) {
  uint64_t sectors = 0;
  for (const DataExtent& e : mft.extents) sectors += e.sector_count;  // each lies inside the volume
  // The count is bounded by both the volume size and the declared size: 2048 sectors of 2-sector
  // records give 1024 records, and a real_size of 524288 bytes with 1024-byte records cuts that to
  // 512.
  uint64_t records = std::min(sectors, geo.sector_count) / geo.record_sectors();
  if (mft.real_size != 0) records = std::min(records, mft.real_size / geo.record_bytes);
  return std::min<uint64_t>(records, UINT32_MAX);
}

}  // namespace trovium
