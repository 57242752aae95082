#pragma once
// FAT volumes rebuilt from loose directory clusters: when a FAT volume's boot
// sector and FATs are gone, the deep scan still finds its subdirectories (a
// first sector holding "." and "..", kind 231, whose hit payload carries the
// two start clusters) and root-directory sectors (kind 232). Where the data
// area starts and how large a cluster is follow from pairs of neighbouring
// subdirectory hits; each surviving directory tree becomes a top-level
// directory "Dir01", "Dir02", ... of a volume of fs_kind 16 (FatDir), whose
// files are taken as contiguous from their first cluster.
//
// The volume's start_lba is the data base (the LBA of cluster 2), its size
// unknown (2^48), and byte 13 of its boot-sector copy holds the sectors per
// cluster. All positions are absolute 64-bit LBAs on the scanned device.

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

// A data area the hits vote for: cluster c lies at data_base + (c - 2) * sectors_per_cluster.
struct FatGeometryCandidate {
  uint64_t data_base = 0;
  uint8_t sectors_per_cluster = 0;
  uint32_t votes = 0;
};

// Volumes in the list from which a candidate needs 4 votes per volume.
inline constexpr size_t kFatDirCrowdedVolumes = 21;
inline constexpr uint32_t kFatDirVotesPerVolume = 4;
// Sectors per cluster taken when a pair of hits gives more than 128.
inline constexpr uint32_t kFatDirFallbackSectorsPerCluster = 8;

// The "." (own) and ".." (parent) start clusters a kind-231 hit carries.
inline uint32_t FatDirHitCluster(const ScanHit& h) { return static_cast<uint32_t>(h.payload); }
inline uint32_t FatDirHitParent(const ScanHit& h) { return static_cast<uint32_t>(h.payload >> 32); }

// Candidates from neighbouring pairs of the directory hits given (kinds 231
// and 232 in hit order), in order of first appearance; each keeps the
// sectors per cluster of its first vote.
std::vector<FatGeometryCandidate> FatGeometryVotes(std::span<const ScanHit> dir_hits);

// Builds the FatDir volumes the hits (all hits of the device, in LBA order)
// support and appends them to out. `payloads` is not needed: these kinds
// keep their clusters in the hit. directory_starts are the directory LBAs
// the FAT reader already read during the scan (its directory_starts sink):
// those directories belong to a volume found whole and are not read again.
// A candidate all of whose trees were read already gives no volume.
void BuildFatDirVolumes(const std::atomic<int>* stop, CSectorSource& source, const std::string& device_path,
                        std::span<const ScanHit> hits, const HitStore* payloads, std::vector<VolumeRecord>& out,
                        std::span<const uint64_t> directory_starts = {});

}  // namespace trovium
