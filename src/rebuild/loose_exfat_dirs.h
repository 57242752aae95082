#pragma once
// An exFAT volume rebuilt from loose directory sectors: when the boot region
// and the FAT are gone, the deep scan still finds directory sectors (kinds
// 234 and 235). Runs of them give the cluster size (the gaps between their
// starts), the runs aligned on it, and, through the subdirectory entries
// they hold, where the cluster heap lies. Each aligned run on a cluster of
// the heap becomes a directory read into the root of a volume of fs_kind 17
// (ExfatDir), whose files are taken as contiguous from their first cluster.
//
// The volume starts at LBA 0 with an unknown size (2^48). Its boot-sector
// copy holds the sectors-per-cluster shift at 109 and, in the eight bytes
// at 88, the cluster heap's absolute LBA (no cluster count is known). All
// positions are 64-bit LBAs on the scanned device.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "io/scan_hit.h"
#include "io/sector_source.h"
#include "scan/hit_store.h"
#include "store/volume_record.h"

namespace trovium {

// Consecutive directory sectors.
struct SectorRun {
  uint64_t first_lba = 0;
  uint64_t sector_count = 0;
};

// Fewer runs than this give no cluster size.
inline constexpr size_t kExfatDirMinRuns = 20;
// Bytes read of a top-level directory: its first cluster alone, as no FAT is known.
inline constexpr uint64_t kExfatDirTopBytes = 0x10000;

// Hits of kinds 234 and 235 (in hit order) grouped into runs of consecutive sectors.
std::vector<SectorRun> ExfatDirRuns(std::span<const ScanHit> hits);

// Sectors per cluster from the gaps between consecutive run starts: the
// largest 2^i (i < 16) that more than 80 % of the gaps divisible by 2 are
// multiples of. 0 with fewer than kExfatDirMinRuns runs.
uint64_t ExfatDirClusterSectors(std::span<const SectorRun> runs);

// The first run i (i up to a quarter of the run count) which, with every
// later run whose start lies a whole number of clusters from it, holds more
// than 80 % of all runs: those runs. Empty when there is none.
std::vector<SectorRun> AlignedExfatDirRuns(std::span<const SectorRun> runs, uint64_t cluster_sectors);

// The heap LBA the subdirectory entries vote for, 0 when none: in each
// aligned run but the last, the first file entry of a directory followed by
// its stream extension says its first cluster C lies at the next run, so
// the heap starts at (next run) - C * cluster_sectors + 2 clusters.
uint64_t ExfatDirHeapLba(CSectorSource& source, std::span<const SectorRun> aligned, uint64_t cluster_sectors,
                         const std::atomic<int>* stop);

// The heap LBA kept in an ExfatDir volume's boot-sector copy.
uint64_t ExfatDirVolumeHeapLba(const VolumeRecord& v);

// Builds the ExfatDir volume the hits (all hits of the device, in LBA order)
// support and appends it to out; false when none was built (too few runs, no
// consistent geometry, a volume of the list already has its heap there, or
// a stop). `payloads` is not needed: these kinds carry nothing.
bool BuildExfatDirVolume(CSectorSource& source, const std::atomic<int>* stop, const std::string& device_path,
                         std::span<const ScanHit> hits, const HitStore* payloads, std::vector<VolumeRecord>& out);

}  // namespace trovium
