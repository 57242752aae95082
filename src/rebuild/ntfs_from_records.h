#pragma once
// NTFS volumes rebuilt from file records scattered over a device, for when a
// volume's boot sector and the start of its MFT are gone: file-record hits
// written next to each other in one MFT are grouped, the volume's start and
// cluster size are worked out (from a directory whose index block was found,
// else from the usual MFT position), and the group's records are listed as
// the volume's files. Data runs count from the inferred start.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "io/scan_hit.h"
#include "io/sector_source.h"
#include "rebuild/ntfs_record_groups.h"
#include "scan/hit_store.h"
#include "store/volume_record.h"

namespace trovium {

inline constexpr char kRebuildRecordsTitle[] = "准备恢复文件";
inline constexpr char kRebuildRecordsText[] = "通过残缺的文件记录获取文件信息，预计要较长时间，请稍等！";

// Fewer file-record hits than this give nothing.
inline constexpr size_t kMinRecordHits = 10;
// Groups of fewer hits are dropped (both paths), and fewer than this are not
// used after the scan (more when more volumes are known, see RecordGroupUsed).
inline constexpr size_t kMinGroupHits = 40;
inline constexpr size_t kMinUsedGroupHits = 50;
// The usual MFT position when no directory tells the start: cluster 786432 of
// a volume of 4 KiB clusters.
inline constexpr uint64_t kDefaultMftSectors = 0x600000;
inline constexpr uint32_t kDefaultClusterSectors = 8;

// After the scan: `hits` are all hits of the device in LBA order; the
// file-record (224) and index-block (225) hits among them are used, with the
// summaries `payloads` holds. Appends the volumes rebuilt. `stop` (may be
// null) ends the work between groups.
void RebuildNtfsFromFileRecords(const std::string& device_path, std::vector<VolumeRecord>& out, CSectorSource& source,
                                std::span<const ScanHit> hits, const HitStore* payloads,
                                const std::atomic<int>* stop);

// While scanning, over one chunk's hits: every group of kMinGroupHits or more
// becomes a volume at the usual MFT position. At most max_volumes volumes are
// appended; true when any was.
bool RebuildNtfsWhileScanning(std::vector<VolumeRecord>& out, const std::string& device_path, CSectorSource& source,
                              std::span<const ScanHit> hits, const HitStore* payloads, uint32_t max_volumes);

// The steps, for tests and for the callers above.

// The file-record hits that have a summary, in hit order.
std::vector<RecordHit> FileRecordHits(std::span<const ScanHit> hits, const HitStore* payloads);

// Whether a group is worth a volume when `known` volumes are in the output:
// 50 hits, or 20 per known volume once more than two are known.
bool RecordGroupUsed(size_t group_hits, size_t known);

// Sectors per cluster from the allocated sizes of the group's in-use,
// non-resident files other than the metadata files (records 0 to 23, which a
// new format rewrites with its own cluster size): at least 20 samples, the smallest below 64 KiB a power
// of two of at least 2048 bytes that divides every sample. 0 when none.
uint32_t ClusterSectorsFromGroup(std::span<const RecordHit> group);

// The volume start from a directory of the group whose index block was found
// (index_hits: kind 225 with their owners): the block's LBA less the first
// cluster of the directory's $INDEX_ALLOCATION. False when no directory tells.
bool VolumeStartFromDirectory(std::span<const RecordHit> group, std::span<const ScanHit> index_hits,
                              uint32_t cluster_sectors, CSectorSource& source, uint64_t& start_lba);

// The volume at start_lba holding the group's records, read again from the
// device and parsed by the NTFS record parser. False when nothing was listed
// or stop was asked.
bool BuildVolumeFromRecords(std::span<const RecordHit> group, uint64_t start_lba, uint32_t cluster_sectors,
                            const std::string& device_path, CSectorSource& source, const std::atomic<int>* stop,
                            VolumeRecord& out);

}  // namespace trovium
