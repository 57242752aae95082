#include "fs/fat_volume.h"

#include <algorithm>
#include <map>
#include <new>
#include <unordered_set>

#include "fs/cluster_placement.h"
#include "fs/fat_boot.h"
#include "fs/fat_dir.h"
#include "fs/fat_repair.h"
#include "fs/fat_table.h"
#include "fs/salvage_read.h"
#include "io/progress.h"
#include "io/stop_flag.h"

namespace trovium {

namespace {

constexpr uint64_t kMaxDirClusters = 1024;
// Most clusters a deleted directory's reading looks at past its end, and
// most of them it reads to find out whether they go on the directory.
constexpr uint64_t kMaxDirSteps = 1u << 18;
constexpr uint64_t kMaxDirProbes = 4096;

struct PendingDir {
  uint32_t first_cluster = 0;  // 0: the root
  uint32_t parent = 0;
  bool deleted = false;
};

// The clusters each entry of a directory names, first cluster -> count (a
// file's size in clusters, one for a directory): what a deleted directory's
// next cluster is not.
void NoteEntrySpans(ByteView dir, bool fat32, uint64_t cluster_bytes, uint64_t cluster_count,
                    std::map<uint64_t, uint64_t>& spans) {
  for (size_t at = 0; at + kFatEntryBytes <= dir.size(); at += kFatEntryBytes) {
    const ByteView e = dir.sub(at, kFatEntryBytes);
    if (e.u8_or0(0) == 0) break;
    const uint8_t attr = e.u8_or0(11);
    if (attr == 0x0F) continue;
    const uint64_t first = FatEntryFirstCluster(e, fat32);
    if (first < 2) continue;
    const uint64_t size = e.le32_or0(28);
    const uint64_t count = (attr & 0x10) ? 1 : std::min(size / cluster_bytes + (size % cluster_bytes != 0), cluster_count);
    uint64_t& span = spans[first];
    span = std::max({span, count, uint64_t{1}});
  }
}

struct FatWalk {
  VolumeRecord& v;
  const FatGeometry& geo;
  CSectorSource& source;
  const std::atomic<int>* scan_state;
  const FsReadContext& options;
  const FatClusterMap* map = nullptr;  // FAT32 after a completed deep scan
  std::unordered_set<uint64_t> read_starts;
  ClusterRunSet dir_clusters;       // every cluster read as a directory
  ClusterOwners owners;             // directory clusters and entries' first clusters
  ClusterOwners dir_bits;           // directory clusters alone
  bool owners_ok = false;
  std::vector<uint32_t> deleted_files;  // deleted files with a first cluster, for placement
  std::vector<uint8_t> buffer;  // one directory, reused
  std::vector<uint32_t> unread;  // sectors of buffer that could not be read (live directories)
  std::vector<uint32_t> new_dirs;
  ProgressReport progress{};

  bool MarkRead(uint64_t lba) {
    if (!read_starts.insert(lba).second) return false;
    if (options.directory_starts) options.directory_starts->push_back(lba);
    return true;
  }

  bool ReadInto(uint64_t lba, uint64_t sectors, uint64_t at_byte) {
    try {
      if (buffer.size() < at_byte + sectors * kSectorBytes) buffer.resize(at_byte + sectors * kSectorBytes);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return ReadSectors(static_cast<uint32_t>(sectors), source, buffer.data() + at_byte, lba);
  }

  // As ReadInto, but a failed read is taken up sector by sector: what cannot
  // be read is zeros, its sectors noted in `unread` and counted.
  bool SalvageInto(uint64_t lba, uint64_t sectors, uint64_t at_byte) {
    try {
      if (buffer.size() < at_byte + sectors * kSectorBytes) buffer.resize(at_byte + sectors * kSectorBytes);
    } catch (const std::bad_alloc&) {
      return false;
    }
    const size_t mark = unread.size();
    v.read_errors.sectors +=
        ReadSectorsSalvaging(source, static_cast<uint32_t>(sectors), lba, buffer.data() + at_byte, &unread);
    for (size_t i = mark; i < unread.size(); ++i) unread[i] += static_cast<uint32_t>(at_byte / kSectorBytes);
    return true;
  }

  // Reads the directory's clusters into buffer; the byte count read, 0 for
  // none. Sectors of a live directory that cannot be read are zeros, noted in
  // `unread`.
  uint64_t ReadDirectory(const PendingDir& d) {
    const uint64_t cluster_bytes = uint64_t{geo.sectors_per_cluster} * kSectorBytes;
    unread.clear();
    if (d.first_cluster == 0 && !geo.fat32) {
      if (!MarkRead(geo.root_lba)) return 0;
      return SalvageInto(geo.root_lba, geo.root_dir_sectors, 0) ? geo.root_dir_sectors * kSectorBytes : 0;
    }
    const uint64_t first = d.first_cluster == 0 ? geo.root_cluster : d.first_cluster;
    if (!IsFatDataCluster(geo, first) || !MarkRead(FatClusterLba(geo, first))) return 0;
    if (d.deleted) return ReadDeletedDirectory(first);
    // Collect the chain as runs of adjacent clusters, then read each run at once.
    ClusterRunSet seen;
    std::vector<std::pair<uint64_t, uint64_t>> runs;  // first cluster, count
    uint64_t c = first;
    for (uint64_t n = 0; n < kMaxDirClusters && IsFatDataCluster(geo, c) && seen.Insert(c); ++n) {
      NoteDirCluster(c);
      if (!runs.empty() && runs.back().first + runs.back().second == c) ++runs.back().second;
      else runs.push_back({c, 1});
      uint32_t next = 0;
      if (!FatEntry(v.extra_a, geo.fat32, c, next) || next == 0) break;
      c = next;
    }
    uint64_t bytes = 0;
    for (const auto& [start, count] : runs) {
      if (StopRequested(scan_state)) break;
      // Unreadable sectors are zeros; the walk parses around them.
      if (!SalvageInto(FatClusterLba(geo, start), count * geo.sectors_per_cluster, bytes)) break;
      bytes += count * cluster_bytes;
    }
    return bytes;
  }

  void NoteDirCluster(uint64_t c) {
    dir_clusters.Insert(c);
    if (owners_ok) {
      owners.Set(c);
      dir_bits.Set(c);
    }
  }

  bool Allocated(uint64_t c) const {
    uint32_t value = 0;
    return FatEntry(v.extra_a, geo.fat32, c, value) && value != 0;
  }

  // The cluster after `from` that goes on a deleted directory, read into
  // buffer at `at`: the first one that is free, not read as a directory, not
  // another entry's first cluster and reads as directory entries, passing
  // over the clusters of the directory's entries met so far (their data is
  // often written between its clusters). 0 when there is none within the
  // directory's steps and probes.
  uint64_t NextDeletedDirCluster(uint64_t from, const std::map<uint64_t, uint64_t>& spans, uint64_t at,
                                 uint64_t& steps, uint64_t& probes) {
    const uint64_t cluster_bytes = uint64_t{geo.sectors_per_cluster} * kSectorBytes;
    for (uint64_t c = from; steps < kMaxDirSteps && probes < kMaxDirProbes && IsFatDataCluster(geo, c); ++steps) {
      if (auto it = spans.find(c); it != spans.end()) {
        c += it->second;
        continue;
      }
      if (Allocated(c) || dir_clusters.Contains(c) || (owners_ok && owners.Has(c))) {
        ++c;
        continue;
      }
      ++probes;
      if (!ReadInto(FatClusterLba(geo, c), geo.sectors_per_cluster, at)) return 0;
      if (LooksLikeFatDirectoryCluster(ByteView(buffer.data() + at, cluster_bytes))) return c;
      ++c;
    }
    return 0;
  }

  // A deleted directory's chain is gone: its first cluster, then each later
  // cluster that reads as more of it, up to the end marker.
  uint64_t ReadDeletedDirectory(uint64_t first) {
    const uint64_t cluster_bytes = uint64_t{geo.sectors_per_cluster} * kSectorBytes;
    if (!ReadInto(FatClusterLba(geo, first), geo.sectors_per_cluster, 0)) return 0;
    NoteDirCluster(first);
    uint64_t bytes = cluster_bytes;
    if (!HasFatDotEntries(ByteView(buffer.data(), bytes))) return bytes;
    std::map<uint64_t, uint64_t> spans;
    uint64_t last = first, steps = 0, probes = 0;
    for (uint64_t n = 1; n < kMaxDirClusters && !StopRequested(scan_state); ++n) {
      const ByteView newest(buffer.data() + bytes - cluster_bytes, cluster_bytes);
      if (FatDirectoryEnds(newest)) break;
      NoteEntrySpans(newest, geo.fat32, cluster_bytes, geo.cluster_count, spans);
      const uint64_t next = NextDeletedDirCluster(last + 1, spans, bytes, steps, probes);
      if (next == 0) break;
      NoteDirCluster(next);
      bytes += cluster_bytes;
      last = next;
    }
    return bytes;
  }

  // Places the deleted files' clusters now that every entry is known.
  void PlaceDeletedFiles() {
    if (deleted_files.empty()) return;
    if (!owners_ok) {
      MarkUnplacedGuesses(v, deleted_files, uint64_t{geo.sectors_per_cluster} * kSectorBytes);
      return;
    }
    // Owned: allocated, directories, and the first clusters of everything
    // but the deleted files being placed.
    ClusterOwners& placed = dir_bits;
    for (uint64_t c = 2; c < placed.End(); ++c)
      if (Allocated(c)) placed.Set(c);
    for (uint32_t i = kRootIndex + 1; i < v.file_count; ++i) {
      const FileRecord* r = GetRecord(v, i);
      if (r && IsFatDataCluster(geo, r->run_info) && r->state() != kStateDeletedFile) placed.Set(r->run_info);
    }
    const ClusterGeometry cg{geo.data_lba, geo.sectors_per_cluster};
    trovium::PlaceDeletedFiles(v, deleted_files, placed, cg, SourceTailProbe(source, cg),
                               [&](uint64_t c) { return Allocated(c) || dir_clusters.Contains(c); });
  }

  void Count(const FileRecord& r) {
    FsListProgress& p = progress.fsList;
    switch (r.state()) {
      case kStateFile: ++p.existingFiles; break;
      case kStateDir: ++p.existingDirs; break;
      case kStateDeletedFile: ++p.deletedFiles; break;
      default: ++p.deletedDirs; break;
    }
  }

  bool Run() {
    progress.reportKind = kProgressFsList;
    owners_ok = owners.Init(geo.cluster_count) && dir_bits.Init(geo.cluster_count);
    // Existing directories first: a deleted one whose cluster was reused must
    // not claim a live directory before it is read in its own place.
    std::vector<PendingDir> live{{0, kRootIndex}};
    std::vector<PendingDir> dead;
    while (!live.empty() || !dead.empty()) {
      if (StopRequested(scan_state)) return false;
      std::vector<PendingDir>& from = live.empty() ? dead : live;
      const PendingDir d = from.back();
      from.pop_back();
      const uint64_t bytes = ReadDirectory(d);
      if (bytes == 0) continue;
      const ByteView dir(buffer.data(), bytes);
      // A first sector that could not be read cannot show the dot entries:
      // the directory is taken on its parent's word.
      const bool first_unread = !unread.empty() && unread.front() == 0;
      if (d.first_cluster != 0 && !first_unread && !HasFatDotEntries(dir)) continue;
      if (!unread.empty()) {
        ++v.read_errors.folders;
        if (FileRecord* self = GetRecord(v, d.parent)) self->flags |= kFlagPartlyRead;
      }
      new_dirs.clear();
      const FatRecordSink sink = [&](FileRecord& r) {
        // Whatever its own entry says, all that a deleted directory holds is deleted.
        if (d.deleted) r.set_state(r.is_dir() ? kStateDeletedDir : kStateDeletedFile);
        const bool has_cluster = IsFatDataCluster(geo, r.run_info);
        r.data_lba = has_cluster ? FatClusterLba(geo, r.run_info) : 0;
        const uint32_t index = InsertRecord(v, r, false);
        if (index == 0) return;
        Count(r);
        if (has_cluster && owners_ok) owners.Set(r.run_info);
        if (r.is_dir()) new_dirs.push_back(index);
        else if (r.is_deleted() && has_cluster) deleted_files.push_back(index);
      };
      ForEachReadStretch(dir, unread, [&](ByteView part) { ParseFatDirectory(part, geo.fat32, d.parent, sink); });
      if (map && !new_dirs.empty()) RepairFatFirstClusters(v, geo, *map, new_dirs.front(), true);
      PostProgress(progress);
      // Deepest first, in entry order, as a recursive walk would go.
      for (auto it = new_dirs.rbegin(); it != new_dirs.rend(); ++it) {
        const FileRecord* r = GetRecord(v, *it);
        if (r && IsFatDataCluster(geo, r->run_info))
          (r->is_deleted() ? dead : live).push_back({r->run_info, *it, r->is_deleted()});
      }
    }
    return true;
  }
};

}  // namespace

bool ReadFatVolume(VolumeRecord& volume, const FsReadContext& options) {
  volume.read_errors = {};
  const std::atomic<int>* scan_state = options.stop;
  FatGeometry geo;
  if (!ParseFatGeometry(volume, geo)) return false;
  CSectorSource source;
  if (!OpenDevice(LocationOf(volume), source)) return false;
  uint64_t fat_unreadable = 0;
  bool ok = LoadFatCopy(source, geo, volume.extra_a, scan_state, &fat_unreadable) && !StopRequested(scan_state);
  volume.read_errors.sectors += fat_unreadable;
  if (ok) ok = AddBaseRecords(volume);
  if (ok) {
    FatClusterMap map;
    const bool repair = geo.fat32 && options.deep_scan_completed;
    if (repair) map = BuildFatClusterMap(geo, options.scan_hits);
    FatWalk walk{volume, geo, source, scan_state, options};
    if (repair) walk.map = &map;
    ok = walk.Run();
    if (ok && repair) RepairFatFirstClusters(volume, geo, map, kRootIndex, false);
    if (ok) walk.PlaceDeletedFiles();
  }
  if (ok) BuildTree(volume);
  return ok;
}

bool BuildFatExtents(const VolumeRecord& v, const FileRecord& r, std::vector<DataExtent>& extents) {
  extents.clear();
  FatGeometry geo;
  if (!ParseFatGeometry(v, geo) || !IsFatDataCluster(geo, r.run_info)) return false;
  const uint64_t spc = geo.sectors_per_cluster;
  const uint64_t wanted = (r.size + kSectorBytes - 1) / kSectorBytes;
  if (r.state() == kStateDeletedDir) {
    if (wanted == 0) return false;
    extents.push_back({FatClusterLba(geo, r.run_info), wanted});
    return true;
  }
  // A chain that ends early, or a deleted file whose entries were cleared,
  // goes on contiguously up to the size; a chain that returns to a cluster
  // already taken ends there.
  ClusterRunSet seen;
  uint64_t covered = 0;
  uint64_t c = r.run_info;
  for (uint64_t n = 0; covered < wanted && n < geo.cluster_count && IsFatDataCluster(geo, c) && seen.Insert(c); ++n) {
    const uint64_t lba = FatClusterLba(geo, c);
    const uint64_t sectors = std::min(spc, wanted - covered);
    AppendExtent(extents, lba, sectors);
    covered += sectors;
    uint32_t next = 0;
    c = FatEntry(v.extra_a, geo.fat32, c, next) && IsFatDataCluster(geo, next) ? next : c + 1;
  }
  return !extents.empty();
}

bool LoadFatAllocationMap(const VolumeRecord& volume, const std::atomic<int>* stop, AllocationMap& map) {
  map.bytes.clear();
  FatGeometry geo;
  if (!ParseFatGeometry(volume, geo)) return false;
  map.form = geo.fat32 ? AllocationMapForm::kFat32Table : AllocationMapForm::kFat16Table;
  CSectorSource source;
  if (!OpenDevice(LocationOf(volume), source)) return false;
  return LoadFatCopy(source, geo, map.bytes, stop);
}

bool ReadFatVolumeLabel(CSectorSource& source, VolumeRecord& volume) {
  FatGeometry geo;
  if (!ParseFatGeometry(volume, geo)) return false;
  uint64_t lba = geo.root_lba;
  if (geo.fat32) {
    if (!IsFatDataCluster(geo, geo.root_cluster)) return false;
    lba = FatClusterLba(geo, geo.root_cluster);
  }
  std::vector<uint8_t> sector(kSectorBytes);
  if (!ReadSectors(1, source, sector.data(), lba)) return false;
  return FatLabelFromRootSector(ByteView(sector.data(), sector.size()), volume.label);
}

}  // namespace trovium
