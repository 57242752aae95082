/*
 * Rebuilds NTFS volumes from file-record hits found on a device. FileRecordHits keeps the hits
 * that have a stored summary, GroupRecordHits splits them into runs from one MFT, and
 * RebuildNtfsFromFileRecords drops small groups through RecordGroupUsed. For each remaining group
 * it estimates the cluster size with ClusterSectorsFromGroup and the volume start with
 * VolumeStartFromDirectory, falling back to DefaultStart with 8 sectors per cluster.
 * BuildVolumeFromRecords then writes a minimal boot sector, reads each record again from the
 * device, parses and inserts it, and builds the tree. RebuildNtfsWhileScanning uses only the
 * default position and cannot be stopped.
 */
#include "rebuild/ntfs_from_records.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "fs/ntfs_attribute.h"
#include "fs/ntfs_mft.h"
#include "fs/ntfs_record.h"
#include "fs/ntfs_runlist.h"
#include "fs/record_bytes.h"
#include "io/progress.h"
#include "io/stop_flag.h"
#include "io/struct_kind.h"
#include "rebuild/ntfs_record_summary.h"
#include "store/listed_counts.h"

namespace trovium {

namespace {

constexpr size_t kMinClusterSamples = 20;
constexpr uint64_t kMaxClusterBytes = 64 * 1024;
constexpr uint32_t kMinClusterSectors = 4;
constexpr size_t kMinDirChildren = 3;
constexpr size_t kMaxDirChildren = 30;
constexpr uint32_t kIndexBlockSectors = 8;  // 4096-byte index blocks
// Equals 2^57 sectors, written little-endian at boot-sector offset 40 as the total-sectors field.
constexpr uint64_t kTotalSectorsValue = 512ull << 48;
// Records below this are the volume's metadata files: after a format they
// are the new volume's, whose allocations tell nothing of the old one.
constexpr uint32_t kFirstUserRecord = 24;

bool InUse(const FileRecordSummary& s) { return (s.summary_flags & kSummaryInUse) != 0; }
// The mask keeps only the two low bits, which SummariseFileRecord copies from the record header's
// flags. A file needs the in-use bit set and the directory bit clear.
bool IsInUseFile(const FileRecordSummary& s) { return (s.summary_flags & 3u) == kSummaryInUse; }
bool IsInUseDir(const FileRecordSummary& s) { return (s.summary_flags & 3u) == (kSummaryInUse | kSummaryDirectory); }

// Only the fields the NTFS geometry reads: 512-byte sectors, the cluster
// size, an open-ended total, 1024-byte records and 4096-byte index blocks.
void FillBootSector(VolumeRecord& v, uint32_t cluster_sectors) {
  uint8_t* b = v.boot_sector.data();
  std::copy_n("NTFS    ", 8, b + 3);
  b[11] = 0x00;
  // Bytes 11 and 12 read as little-endian 0x0200, which is 512 bytes per sector.
  b[12] = 0x02;
  b[13] = static_cast<uint8_t>(cluster_sectors);
  for (int i = 0; i < 8; ++i) b[40 + i] = static_cast<uint8_t>(kTotalSectorsValue >> (8 * i));
  // Negative counts in these fields mean a power of two in bytes: 0xF6 is -10, giving 1024-byte
  // records, and 0xF4 is -12, giving 4096-byte index blocks.
  b[64] = 0xF6;
  b[68] = 0xF4;
  b[510] = 0x55;
  b[511] = 0xAA;
}

// The first cluster of the first extent of mapping pairs; false for none.
bool FirstCluster(ByteView pairs, uint64_t& cluster) {
  std::vector<NtfsRun> runs;
  DecodeNtfsRunList(pairs, runs);
  // The first run's delta is an absolute cluster number. A sparse run or a value of zero or below
  // gives no position.
  if (runs.empty() || runs[0].sparse || runs[0].cluster_delta <= 0) return false;
  cluster = static_cast<uint64_t>(runs[0].cluster_delta);
  return true;
}

// The index block at lba matches the directory when it lists all its
// children (more than two).
bool BlockListsChildren(CSectorSource& source, uint64_t lba, const std::vector<uint32_t>& children) {
  // 8 sectors of 512 bytes, which is one 4096-byte index block.
  std::array<uint8_t, kIndexBlockSectors * kSectorBytes> block{};
  if (!ReadSectors(kIndexBlockSectors, source, block.data(), lba)) return false;
  std::vector<uint32_t> entries = IndexBlockEntries(ByteView(block.data(), block.size()));
  std::sort(entries.begin(), entries.end());
  // Duplicate entries are removed so that each child is counted at most once. For children
  // {30,31,32}, all three must be listed: equal is then 3, which is above 2 and covers the list.
  // With only two found, the block is rejected.
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  size_t equal = 0;
  for (uint32_t child : children) equal += std::binary_search(entries.begin(), entries.end(), child);
  return equal > 2 && equal >= children.size();
}

// The first cluster of the $INDEX_ALLOCATION of the directory's record at lba.
bool DirectoryIndexCluster(CSectorSource& source, uint64_t lba, uint64_t& cluster) {
  std::array<uint8_t, kNtfsRecordBytes> record{};
  // The record is read again from the device because the summary keeps only a flag for
  // $INDEX_ALLOCATION, not its runs.
  if (!ReadNtfsFileRecords(source, 1, lba, record.data(), kNtfsRecordBytes)) return false;
  NtfsAttribute a;
  if (!FindNtfsAttribute(ByteView(record.data(), record.size()), kNtfsIndexAllocation, a) || !a.non_resident)
    return false;
  return FirstCluster(a.mapping_pairs(), cluster);
}

// Where a non-resident file's data starts on the device, from its runs.
void SetDataLba(FileRecord& r, uint64_t record_lba, const NtfsGeometry& geo, std::vector<NtfsRun>& scratch) {
  // The record's own LBA is kept when the data is resident, has no runs, or the runs cannot be
  // mapped.
  r.data_lba = record_lba;
  if ((r.flags & kFlagResident) || r.runs.empty()) return;
  DecodeNtfsRunList(ByteView(r.runs.data(), r.runs.size()), scratch);
  if (scratch.empty() || !NtfsRunsToLba(geo, scratch)) return;
  // Sparse runs have no place on the device, so the first real run gives the start.
  const auto real = std::find_if(scratch.begin(), scratch.end(), [](const NtfsRun& run) { return !run.sparse; });
  if (real != scratch.end()) r.data_lba = real->start_lba;
}

// The start the usual MFT position gives: the group's first record at
// cluster 786432 of 4 KiB clusters. False when it would lie before the device.
bool DefaultStart(const RecordHit& first, uint64_t& start_lba) {
  // Two sectors per record number plus 0x600000 sectors. For example, record 100 at LBA
  // 0x600000+200 gives start 0.
  const uint64_t before = uint64_t{first.summary->record} * kNtfsRecordSectors + kDefaultMftSectors;
  if (first.lba < before) return false;
  start_lba = first.lba - before;
  return true;
}

}  // namespace

std::vector<RecordHit> FileRecordHits(std::span<const ScanHit> hits, const HitStore* payloads) {
  std::vector<RecordHit> out;
  // With no payload store there are no summaries, so nothing is returned.
  if (!payloads) return out;
  for (const ScanHit& h : hits) {
    if (h.kind != StructKind::kNtfsFileRecord) continue;
    if (const FileRecordSummary* s = HitRecordSummary(*payloads, h)) out.push_back({h.lba, s});
  }
  return out;
}

bool RecordGroupUsed(size_t group_hits, size_t known) {
  // With 3 known volumes a group needs 60 hits. With 0 to 2 it needs 50.
  const size_t needed = known > 2 ? 20 * known : kMinUsedGroupHits;
  return group_hits >= needed;
}

uint32_t ClusterSectorsFromGroup(std::span<const RecordHit> group) {
  std::vector<uint64_t> samples;
  for (const RecordHit& h : group) {
    const FileRecordSummary& s = *h.summary;
    // Directories, metadata records, files without runs and files with resident data say nothing
    // about the cluster size.
    if (!IsInUseFile(s) || s.record < kFirstUserRecord || s.runs.empty() || (s.summary_flags & kSummaryResidentData))
      continue;
    if (s.allocated_size >= kSectorBytes && s.allocated_size % kSectorBytes == 0) samples.push_back(s.allocated_size);
  }
  if (samples.size() < kMinClusterSamples) return 0;
  const uint64_t smallest = *std::min_element(samples.begin(), samples.end());
  // Only a power of two is a cluster size: a smallest sample of three
  // sectors is a file of three clusters of one sector, or damage.
  if (smallest >= kMaxClusterBytes || (smallest & (smallest - 1)) != 0) return 0;
  // One sample that is not a multiple of the smallest rejects the whole estimate.
  for (uint64_t s : samples)
    if (s % smallest != 0) return 0;
  const uint64_t sectors = smallest / kSectorBytes;
  // A smallest sample of 4096 gives 8 sectors. One of 1024 gives 2, which is below 4, so the
  // result is 0.
  return sectors >= kMinClusterSectors ? static_cast<uint32_t>(sectors) : 0;
}

bool VolumeStartFromDirectory(std::span<const RecordHit> group, std::span<const ScanHit> index_hits,
                              uint32_t cluster_sectors, CSectorSource& source, uint64_t& start_lba) {
  if (cluster_sectors == 0) return false;
  // The in-use children of each directory and the index blocks of each
  // owner, gathered once: the walk stays linear in the hits.
  std::unordered_map<uint32_t, std::vector<uint32_t>> children_of;
  for (const RecordHit& h : group)
    if (InUse(*h.summary) && h.summary->parent != h.summary->record)
      children_of[h.summary->parent].push_back(h.summary->record);
  std::unordered_map<uint32_t, std::vector<uint64_t>> blocks_of;
  for (const ScanHit& block : index_hits)
    if (block.kind == StructKind::kNtfsIndexBlock && block.payload <= UINT32_MAX)
      blocks_of[static_cast<uint32_t>(block.payload)].push_back(block.lba);
  for (const RecordHit& dir : group) {
    const FileRecordSummary& d = *dir.summary;
    if (!IsInUseDir(d) || !(d.summary_flags & kSummaryIndexAllocation)) continue;
    const auto children = children_of.find(d.record);
    const auto blocks = blocks_of.find(d.record);
    if (children == children_of.end() || blocks == blocks_of.end()) continue;
    // Only directories with 3 to 30 in-use children are tried.
    if (children->second.size() < kMinDirChildren || children->second.size() > kMaxDirChildren) continue;
    for (const uint64_t block_lba : blocks->second) {
      if (!BlockListsChildren(source, block_lba, children->second)) continue;
      uint64_t cluster = 0;
      uint64_t offset = 0;
      if (!DirectoryIndexCluster(source, dir.lba, cluster)) continue;
      // For example, index cluster 1000 with 8 sectors per cluster and a block at LBA 50000 gives
      // start 42000. A product that overflows, or a block before the offset, is skipped.
      if (__builtin_mul_overflow(cluster, uint64_t{cluster_sectors}, &offset) || block_lba < offset) continue;
      start_lba = block_lba - offset;
      return true;
    }
  }
  return false;
}

bool BuildVolumeFromRecords(std::span<const RecordHit> group, uint64_t start_lba, uint32_t cluster_sectors,
                            const std::string& device_path, CSectorSource& source, const std::atomic<int>* stop,
                            VolumeRecord& out) {
  if (group.empty()) return false;
  VolumeRecord v;
  v.fs_kind = kFsNtfs;
  // Role value taken as is.
  v.role = 2;
  v.start_lba = start_lba;
  v.sector_count = kUnknownSectorCount;
  v.device_path = device_path;
  FillBootSector(v, cluster_sectors);
  NtfsParseContext ctx;
  // The geometry is derived from the boot sector just filled, so it reflects the chosen start and
  // cluster size.
  if (!NtfsGeometryFromVolume(v, ctx.geo)) return false;
  // Record numbers come from the device: the array grows no further than the
  // volume allows, and records beyond that are refused by the parser.
  ctx.record_limit = RecordLimit(v);
  const uint64_t last = group.back().summary->record;
  // Hits in a group rise in both LBA and record number, so the last hit has the highest record.
  // The array is sized for it, capped by RecordLimit.
  GrowRecords(v, std::min<uint64_t>(last + 1, RecordLimit(v)));

  std::vector<NtfsRun> scratch;
  ctx.scratch = &scratch;
  std::array<uint8_t, kNtfsRecordBytes> bytes{};
  FileRecord rec;
  ProgressReport report{};
  report.reportKind = kProgressFsList;
  uint64_t inserted = 0;
  for (const RecordHit& h : group) {
    if (StopRequested(stop)) return false;
    // Each record is read in full from the device, since the summary holds only a few fields.
    if (!ReadNtfsFileRecords(source, 1, h.lba, bytes.data(), kNtfsRecordBytes)) continue;
    // Records that fail to parse or have no name are not listed.
    if (!ParseNtfsFileRecord(rec, ctx, ByteView(bytes.data(), bytes.size()), false) || rec.name.empty()) continue;
    SetDataLba(rec, h.lba, ctx.geo, scratch);
    // A record past the current array is added only if the array can grow to hold it.
    if (rec.index >= v.files.size() && !GrowRecords(v, uint64_t{rec.index} + 1)) continue;
    if (InsertRecord(v, rec, false) == 0) continue;
    ++inserted;
    CountListed(report.fsList, rec.state());
  }
  // Progress is posted once, with counts for the whole group.
  PostProgress(report);
  if (inserted == 0) return false;
  AddBaseRecords(v);
  BuildTree(v, [&](const VolumeRecord& vol, const FileRecord& r, uint64_t max_bytes, std::vector<uint8_t>& content) {
    // A read counts only when it returns all the bytes wanted: the file size, capped at max_bytes.
    return ReadRecordBytes(vol, r, source, 0, max_bytes, content, stop) && content.size() == std::min(r.size, max_bytes);
  });
  CompactVolume(v);
  out = std::move(v);
  return true;
}

void RebuildNtfsFromFileRecords(const std::string& device_path, std::vector<VolumeRecord>& out, CSectorSource& source,
                                std::span<const ScanHit> hits, const HitStore* payloads,
                                const std::atomic<int>* stop) {
  PostStatusText(kRebuildRecordsTitle, kRebuildRecordsText);
  const std::vector<RecordHit> records = FileRecordHits(hits, payloads);
  // Fewer than 10 file-record hits give no volume at all.
  if (records.size() < kMinRecordHits) return;
  std::vector<ScanHit> index_hits;
  // Index-block hits are collected once and shared by every group.
  for (const ScanHit& h : hits)
    if (h.kind == StructKind::kNtfsIndexBlock) index_hits.push_back(h);

  for (const std::vector<RecordHit>& group : GroupRecordHits(records, kMinGroupHits)) {
    if (StopRequested(stop)) return;
    // out.size() counts every volume already in the output, including those appended before this
    // call.
    if (!RecordGroupUsed(group.size(), out.size())) continue;
    uint32_t cluster_sectors = ClusterSectorsFromGroup(group);
    uint64_t start = 0;
    if (!VolumeStartFromDirectory(group, index_hits, cluster_sectors, source, start)) {
      // The default position assumes 4 KiB clusters, so the group's own estimate is replaced with
      // 8 sectors.
      cluster_sectors = kDefaultClusterSectors;
      if (!DefaultStart(group.front(), start)) continue;
    }
    VolumeRecord v;
    if (BuildVolumeFromRecords(group, start, cluster_sectors, device_path, source, stop, v)) out.push_back(std::move(v));
  }
}

bool RebuildNtfsWhileScanning(std::vector<VolumeRecord>& out, const std::string& device_path, CSectorSource& source,
                              std::span<const ScanHit> hits, const HitStore* payloads, uint32_t max_volumes) {
  const std::vector<RecordHit> records = FileRecordHits(hits, payloads);
  uint32_t added = 0;
  for (const std::vector<RecordHit>& group : GroupRecordHits(records, kMinGroupHits)) {
    if (added >= max_volumes) break;
    uint64_t start = 0;
    // Groups too near the device start for the usual MFT position are skipped.
    if (group.front().lba < kDefaultMftSectors || !DefaultStart(group.front(), start)) continue;
    VolumeRecord v;
    // A null stop means this build cannot be interrupted.
    if (!BuildVolumeFromRecords(group, start, kDefaultClusterSectors, device_path, source, nullptr, v)) continue;
    out.push_back(std::move(v));
    ++added;
  }
  return added > 0;
}

}  // namespace trovium
