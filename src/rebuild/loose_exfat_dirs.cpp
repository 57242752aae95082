/*
 * Rebuilds an exFAT directory volume from scan hits alone. Consecutive directory-sector hits
 * become runs, and the gaps between run starts vote for a cluster size. The runs lying whole
 * clusters apart from one anchor run are kept, and the subdirectory entries inside them vote for
 * the heap LBA. BuildExfatDirVolume runs these steps in that order and stops on any empty or zero
 * result. It then reads each aligned run that sits on a heap cluster as a top-level directory.
 */
#include "rebuild/loose_exfat_dirs.h"

#include <algorithm>
#include <bit>
#include <unordered_map>

#include "core/byte_view.h"
#include "fs/exfat_boot.h"
#include "fs/exfat_volume.h"
#include "fs/fat_table.h"
#include "io/sizes.h"
#include "io/stop_flag.h"

namespace trovium {

namespace {

constexpr uint32_t kMaxClusterPower = 15;
constexpr size_t kEntryBytes = 32;
constexpr uint64_t kMaxRunSectorsLooked = 256;  // sectors of a run looked at for the heap vote
constexpr uint64_t kHighestCluster = 0xFFFFFFF6;  // exFAT clusters are 32-bit, below the end marks
constexpr size_t kHeapField = 88;
constexpr size_t kShiftField = 109;

// More than 80 % of `of`.
bool Over80Percent(uint64_t count, uint64_t of) { return count * 10 > of * 8; }

// The first subdirectory a directory sector run names: a file entry with the
// directory attribute followed by its stream extension. An end-of-directory
// entry or a deleted file entry ends the look.
bool FirstSubdirectoryCluster(ByteView dir, uint64_t& cluster) {
  // Steps one 32-byte entry at a time while two entries still fit. 0x85 is a file entry, bit 0x10
  // of the attributes at +4 marks a directory, and 0xC0 is the stream extension after it, which
  // holds the first cluster at +20.
  for (size_t at = 0; at + 2 * kEntryBytes <= dir.size(); at += kEntryBytes) {
    const uint8_t type = dir.u8_or0(at);
    if (type == 0x00 || type == 0x05) return false;
    if (type != 0x85 || !(dir.le16_or0(at + 4) & 0x10) || dir.u8_or0(at + kEntryBytes) != 0xC0) continue;
    cluster = dir.le32_or0(at + kEntryBytes + 20);
    return true;
  }
  return false;
}

bool HeapTaken(const std::vector<VolumeRecord>& out, uint64_t heap) {
  for (const VolumeRecord& v : out) {
    if (v.fs_kind == kFsExfat) {
      ExfatGeometry geo;
      if (ParseExfatGeometry(v, geo) && geo.heap_lba == heap) return true;
    } else if (v.fs_kind == kFsExfatDir && ExfatDirVolumeHeapLba(v) == heap) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<SectorRun> ExfatDirRuns(std::span<const ScanHit> hits) {
  std::vector<SectorRun> runs;
  for (const ScanHit& h : hits) {
    if (h.kind != StructKind::kExfatRootDirEntry && h.kind != StructKind::kExfatDirEntry) continue;
    // A hit on the sector right after the last run extends that run; any other hit opens a new
    // run.
    if (!runs.empty() && runs.back().first_lba + runs.back().sector_count == h.lba) ++runs.back().sector_count;
    else runs.push_back({h.lba, 1});
  }
  return runs;
}

uint64_t ExfatDirClusterSectors(std::span<const SectorRun> runs) {
  if (runs.size() < kExfatDirMinRuns) return 0;
  uint64_t count[kMaxClusterPower + 1] = {};
  // Each gap between consecutive run starts adds one to every power of two that divides it.
  for (size_t j = 0; j + 1 < runs.size(); ++j) {
    const uint64_t gap = runs[j + 1].first_lba - runs[j].first_lba;
    for (uint32_t i = 0; i <= kMaxClusterPower; ++i)
      if (gap % (uint64_t{1} << i) == 0) ++count[i];
  }
  uint64_t sectors = 0;
  for (uint32_t i = 0; i <= kMaxClusterPower; ++i)
    if (Over80Percent(count[i], count[1])) sectors = uint64_t{1} << i;
  return sectors;
}

std::vector<SectorRun> AlignedExfatDirRuns(std::span<const SectorRun> runs, uint64_t cluster_sectors) {
  if (cluster_sectors == 0) return {};
  std::vector<SectorRun> set;
  // Only the first quarter of the runs is tried as the anchor. Example: with 20 runs, of which 17
  // lie whole clusters from the anchor, 170 > 160 holds, so those 17 runs are returned.
  for (size_t i = 0; i < runs.size() && i <= runs.size() / 4; ++i) {
    set.assign(1, runs[i]);
    for (size_t j = i + 1; j < runs.size(); ++j)
      if ((runs[j].first_lba - runs[i].first_lba) % cluster_sectors == 0) set.push_back(runs[j]);
    if (Over80Percent(set.size(), runs.size())) return set;
  }
  return {};
}

uint64_t ExfatDirHeapLba(CSectorSource& source, std::span<const SectorRun> aligned, uint64_t cluster_sectors,
                         const std::atomic<int>* stop) {
  if (cluster_sectors == 0) return 0;
  std::vector<std::pair<uint64_t, uint32_t>> votes;  // base, votes; in order of first vote
  std::unordered_map<uint64_t, size_t> by_base;
  std::vector<uint8_t> buffer;
  for (size_t k = 0; k + 1 < aligned.size(); ++k) {
    if (StopRequested(stop)) return 0;
    const uint64_t sectors = std::min(aligned[k].sector_count, kMaxRunSectorsLooked);
    // At most 256 sectors of each run are read. The buffer is zeroed first, so a sector that fails
    // to read shows type 0x00 and ends the entry search.
    buffer.assign(static_cast<size_t>(sectors * kSectorBytes), 0);
    ReadSectors(static_cast<uint32_t>(sectors), source, buffer.data(), aligned[k].first_lba);  // unread: zeros
    uint64_t c = 0;
    if (!FirstSubdirectoryCluster(ByteView(buffer.data(), buffer.size()), c) || c < 2 || c > kHighestCluster)
      continue;
    const uint64_t next = aligned[k + 1].first_lba;
    // The subdirectory's first cluster is taken to be the next aligned run. Example: 8 sectors per
    // cluster, next run at 10000, cluster 5 gives base 9960; the result 9960 + 16 = 9976 puts
    // cluster 5 at 9976 + 3 * 8 = 10000.
    const uint64_t before = c * cluster_sectors;  // below 2^32 * 2^15: no overflow
    if (before >= next) continue;
    // by_base maps each base to its slot in votes; the strict comparison below lets ties go to the
    // base voted for first.
    auto [it, fresh] = by_base.emplace(next - before, votes.size());
    if (fresh) votes.emplace_back(next - before, 0);
    ++votes[it->second].second;
  }
  if (votes.empty()) return 0;
  auto best = votes.begin();
  for (auto it = votes.begin(); it != votes.end(); ++it)
    if (it->second > best->second) best = it;
  return best->first + 2 * cluster_sectors;
}

uint64_t ExfatDirVolumeHeapLba(const VolumeRecord& v) {
  return ByteView(v.boot_sector.data(), v.boot_sector.size()).le64_or0(kHeapField);
}

bool BuildExfatDirVolume(CSectorSource& source, const std::atomic<int>* stop, const std::string& device_path,
                         std::span<const ScanHit> hits, const HitStore* /*payloads*/, std::vector<VolumeRecord>& out) {
  const std::vector<SectorRun> runs = ExfatDirRuns(hits);
  const uint64_t spc = ExfatDirClusterSectors(runs);
  if (spc == 0) return false;
  const std::vector<SectorRun> aligned = AlignedExfatDirRuns(runs, spc);
  if (aligned.empty()) return false;
  const uint64_t heap = ExfatDirHeapLba(source, aligned, spc, stop);
  if (heap == 0 || HeapTaken(out, heap) || StopRequested(stop)) return false;

  const uint64_t device_sectors = GetSourceSize(source) / kSectorBytes;
  VolumeRecord v;
  v.role = 2;
  v.fs_kind = kFsExfatDir;
  v.start_lba = 0;
  v.sector_count = kUnknownSectorCount;
  v.device_sectors = device_sectors;
  v.device_path = device_path;
  v.display_name = device_path;
  // Byte 109 gets log2 of spc, which is a power of two. Bytes 88..95 get the heap LBA, low byte
  // first.
  v.boot_sector[kShiftField] = static_cast<uint8_t>(std::countr_zero(spc));
  for (size_t b = 0; b < 8; ++b) v.boot_sector[kHeapField + b] = static_cast<uint8_t>(heap >> (8 * b));
  if (!AddBaseRecords(v)) return false;

  // Clusters of the heap that the device holds: no cluster number read from
  // a directory becomes an LBA past them.
  ExfatGeometry geo;
  geo.heap_lba = heap;
  geo.sectors_per_cluster = static_cast<uint32_t>(spc);
  // Capped at kHighestCluster - 1 clusters, so every cluster number fits in 32 bits.
  geo.cluster_count = device_sectors > heap ? std::min((device_sectors - heap) / spc, kHighestCluster - 1) : 0;
  ClusterRunSet read;
  ProgressReport progress{};
  for (const SectorRun& run : aligned) {
    if (StopRequested(stop)) return false;
    // Runs not on a heap cluster boundary are skipped. Cluster 2 is at the heap LBA, and a cluster
    // already in read is not read again.
    if (run.first_lba < heap || (run.first_lba - heap) % spc != 0) continue;
    const uint64_t cluster = (run.first_lba - heap) / spc + 2;
    if (!IsExfatCluster(geo, cluster) || read.Contains(cluster)) continue;
    // A failed directory read drops the whole volume, not just that directory.
    if (!ReadExfatDirectory(stop, progress, source, v, geo, cluster, kExfatDirTopBytes, false, kRootIndex, &read))
      return false;
  }
  BuildTree(v);
  CompactVolume(v);
  out.push_back(std::move(v));
  return true;
}

}  // namespace trovium
