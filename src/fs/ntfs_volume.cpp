#include "fs/ntfs_volume.h"

#include <algorithm>
#include <vector>

#include "fs/ntfs_data.h"
#include "fs/ntfs_links.h"
#include "fs/ntfs_listed_files.h"
#include "fs/ntfs_mft.h"
#include "fs/ntfs_record.h"
#include "fs/record_bytes.h"
#include "fs/salvage_read.h"
#include "io/progress.h"
#include "io/stop_flag.h"
#include "store/listed_counts.h"

namespace trovium {

namespace {

constexpr uint64_t kBlockBytes = 4u << 20;  // 4 MiB per read

// Room for the record at `index`: the array grows by at least half, so a
// volume larger than the first estimate does not copy the array per block.
bool MakeRoom(VolumeRecord& v, uint32_t index) {
  if (index < v.files.size()) return true;
  const uint64_t wanted = std::max<uint64_t>(uint64_t{index} + 1, v.files.size() + v.files.size() / 2);
  return GrowRecords(v, std::min<uint64_t>(wanted, RecordLimit(v))) || GrowRecords(v, uint64_t{index} + 1);
}

// The limit of records the volume may hold: the MFT's record count, with room
// for the lost-file group directories, and never below the ordinary limit.
uint32_t LimitFor(uint64_t mft_records) {
  const uint64_t wanted = mft_records + mft_records / 256 + 1024;
  return static_cast<uint32_t>(std::clamp<uint64_t>(wanted, kMaxRecords, kMaxRecordLimit));
}

void CountUnreadableSectors(CSectorSource& source, uint64_t lba, uint32_t sectors, VolumeReadErrors& errors) {
  std::vector<uint8_t> bytes(uint64_t{sectors} * kSectorBytes);
  errors.sectors += ReadSectorsSalvaging(source, sectors, lba, bytes.data());
}

}  // namespace

bool ReadNtfsVolume(VolumeRecord& volume, const FsReadContext& context) {
  volume.read_errors = {};
  const std::atomic<int>* scan_state = context.stop;
  NtfsGeometry geo;
  if (!NtfsGeometryFromVolume(volume, geo)) return false;
  CSectorSource source;
  if (!OpenDevice(LocationOf(volume), source)) return false;
  // An open-ended volume still ends where the device does.
  if (const uint64_t bytes = GetSourceSize(source); bytes / kSectorBytes > geo.start_lba)
    geo.sector_count = std::min(geo.sector_count, bytes / kSectorBytes - geo.start_lba);

  NtfsMftLocation mft;
  if (!LocateNtfsMft(source, geo, mft)) {
    // Neither copy of record 0 gave the MFT: what of it could not be read is told.
    CountUnreadableSectors(source, geo.mft_lba(), geo.record_sectors(), volume.read_errors);
    CountUnreadableSectors(source, geo.mirror_lba(), geo.record_sectors(), volume.read_errors);
    return false;
  }
  const uint64_t mft_records = NtfsMftRecordCount(geo, mft);
  if (mft_records == 0) return false;
  // Room for a second name of every record: hard links are listed under each.
  volume.record_limit = LimitFor(2 * mft_records);
  // The estimate is bounded by the MFT's size and the volume, but memory may
  // still be short: then the array grows as records come.
  GrowRecords(volume, std::min<uint64_t>(mft_records, volume.record_limit));

  NtfsParseContext ctx;
  ctx.geo = geo;
  ctx.record_limit = mft_records;
  std::vector<NtfsRun> scratch;
  std::vector<DataExtent> index_extents;
  ctx.scratch = &scratch;
  ctx.index_extents = &index_extents;

  const uint32_t record_bytes = geo.record_bytes;
  const uint32_t record_sectors = geo.record_sectors();
  const uint32_t block_records = static_cast<uint32_t>(kBlockBytes / record_bytes);
  std::vector<uint8_t> block(kBlockBytes);
  FileRecord rec;
  ProgressReport report{};
  report.reportKind = kProgressFsList;
  uint64_t inserted = 0;
  uint64_t records_left = mft_records;
  std::vector<NtfsLink> links;
  NtfsListedFiles listed;
  // Extra names go after the MFT's own records.
  uint32_t next_link = static_cast<uint32_t>(mft_records);
  const uint32_t links_end = static_cast<uint32_t>(std::min<uint64_t>(2 * mft_records, kMaxRecordLimit));
  const auto insert = [&](FileRecord& r, uint64_t record_lba) {
    if (r.flags & kFlagResident) {
      r.data_lba = record_lba;
    } else if (!r.runs.empty()) {
      DecodeNtfsRunList(ByteView(r.runs.data(), r.runs.size()), scratch);
      if (!scratch.empty() && NtfsRunsToLba(geo, scratch)) {
        const auto real = std::find_if(scratch.begin(), scratch.end(), [](const NtfsRun& run) { return !run.sparse; });
        if (real != scratch.end()) r.data_lba = real->start_lba;  // the first cluster on the device
      }
    }
    if (!MakeRoom(volume, r.index) || InsertRecord(volume, r, false) == 0) return;
    ++inserted;
    CountListed(report.fsList, r.state());
    for (uint32_t extra = InsertNtfsExtraLinks(volume, r, links, next_link, links_end); extra > 0; --extra) {
      ++inserted;
      CountListed(report.fsList, r.state());
    }
  };
  bool stopped = false;
  // $MFTMirr is looked for only once a block of the MFT fails.
  NtfsMftLocation mirror;
  bool mirror_looked_for = false, mirror_found = false;
  uint64_t first_number = 0;  // of the block
  for (const DataExtent& extent : mft.extents) {
    const uint64_t extent_records = extent.sector_count / record_sectors;
    for (uint64_t first = 0; first < extent_records && records_left > 0 && !stopped; first += block_records) {
      if (StopRequested(scan_state)) {
        stopped = true;
        break;
      }
      const uint32_t count =
          static_cast<uint32_t>(std::min<uint64_t>({block_records, extent_records - first, records_left}));
      records_left -= count;
      const uint64_t lba = extent.start_lba + first * record_sectors;
      if (!ReadNtfsFileRecords(source, count, lba, block.data(), record_bytes)) {
        // A bad sector costs only the records it lies in.
        if (!mirror_looked_for) {
          mirror_looked_for = true;
          mirror_found = LocateNtfsMftMirror(source, geo, mirror);
        }
        SalvageNtfsFileRecords(source, geo, mirror_found ? &mirror : nullptr, first_number, count, lba, block.data(),
                               volume.read_errors);
      }
      first_number += count;
      for (uint32_t i = 0; i < count; ++i) {
        const ByteView record(block.data() + size_t{i} * record_bytes, record_bytes);
        const uint64_t record_lba = lba + uint64_t{i} * record_sectors;
        // Records an attribute list spreads are put together after the walk;
        // the one parse of each record tells whether it is one of them.
        if (listed.KeepExtension(record, mft_records, record_bytes)) continue;
        const size_t index_mark = index_extents.size();
        NtfsRecordShape shape;
        const bool parsed = ParseNtfsFileRecord(rec, ctx, record, false, &shape);
        if (shape.attribute_list && listed.KeepBase(record, record_lba, mft_records, source, geo)) {
          index_extents.resize(index_mark);  // the record is taken up again whole when put together
          continue;
        }
        if (!parsed || rec.name.empty()) continue;
        links.clear();
        if (shape.names > 1) CollectNtfsLinks(record, links);  // hard links
        insert(rec, record_lba);
      }
      if (context.index_extents)
        context.index_extents->insert(context.index_extents->end(), index_extents.begin(), index_extents.end());
      index_extents.clear();
      PostProgress(report);
    }
  }

  if (!stopped) {
    listed.Assemble(ctx, [&](FileRecord& r, const std::vector<NtfsLink>& record_links, uint64_t record_lba) {
      links = record_links;
      insert(r, record_lba);
    });
    PostProgress(report);
  }

  if (inserted > 0) {
    if (context.mft_extents) *context.mft_extents = mft.extents;
    if (context.mirror_extents && !mirror_looked_for) {
      mirror_looked_for = true;
      mirror_found = LocateNtfsMftMirror(source, geo, mirror);
    }
    if (context.mirror_extents && mirror_found) *context.mirror_extents = mirror.extents;
  }
  if (stopped) return false;

  AddBaseRecords(volume);
  BuildTree(volume, [&](const VolumeRecord&, const FileRecord& r, uint64_t max_bytes, std::vector<uint8_t>& out) {
    return ReadRecordBytes(volume, r, source, 0, max_bytes, out, scan_state) && out.size() == std::min(r.size, max_bytes);
  });
  CompactVolume(volume);
  return true;
}

}  // namespace trovium
