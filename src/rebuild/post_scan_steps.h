#pragma once
// The steps of the post-scan processing that work on plain lists: which hits
// the settings keep, the sizes of carved files found without one, hits the
// file-system readers already covered, which volumes stay, and the weak
// volumes dropped when there are many.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "io/scan_hit.h"
#include "scan/hit_store.h"
#include "scan/job_state.h"
#include "store/volume_record.h"

namespace trovium {

// Carved files are given at most this many sectors (1800 MiB) by the estimate.
inline constexpr uint64_t kMaxEstimateSectors = 3686400;

// File hits are codes below 172; 172..220 video fragment kinds; above 220 structures.
inline bool IsFileHit(const ScanHit& h) { return h.kind < 172; }

// Drops structure hits of the file systems the settings leave out and file
// hits of types not selected (`selected` indexed by code; all selected when
// shorter than the code).
void FilterHitsBySettings(HitList& hits, const ScanSettings& settings, const std::vector<bool>& selected);

// Gives every file hit without a size (payload 0), the last one too, the
// sectors up to the next file or structure hit (video kinds and cancelled
// hits are passed over), or up to volume_end (exclusive) when none follows;
// at most kMaxEstimateSectors, and 0 when the end is not after the hit.
// free_run, when set, answers the sectors of free clusters from an LBA
// (0: not known), and a shorter run cuts the estimate. Hits in LBA order.
void EstimateCarvedSizes(std::span<ScanHit> hits, uint64_t volume_end,
                         const std::function<uint64_t(uint64_t lba, uint64_t max_sectors)>& free_run = {});

// Kinds 224, 225, 231 and 232 whose LBA is one of the positions become
// cancelled (238). Hits in LBA order; positions in any order.
// Returns how many were cancelled.
uint64_t CancelCoveredHits(std::span<ScanHit> hits, std::vector<uint64_t> positions);

// The positions a reader covered in NTFS volumes: the first LBA of every
// index extent and every second LBA (one file record each) of every MFT extent.
std::vector<uint64_t> NtfsCoveredPositions(const std::vector<DataExtent>& index_extents,
                                           const std::vector<DataExtent>& mft_extents);

// True when the volume's kind is enabled and its start lies from the scanned
// volume's first through its last sector (a scanned volume starting up to
// 0x400000 counts as starting at 0).
bool VolumeInScope(const VolumeRecord& v, const ScanSettings& settings, uint64_t scanned_start,
                   uint64_t scanned_sectors);

// Files from index 2 up with a name not starting with "$" that are deleted
// (recovery mode 2) or existing (other modes).
uint64_t QualifyingFiles(const VolumeRecord& v, int32_t mode);

// With 9 volumes or more, those with at most 2 qualifying files go.
// Returns how many went.
size_t PruneWeakVolumes(std::vector<VolumeRecord>& volumes, int32_t mode);

}  // namespace trovium
