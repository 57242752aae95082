#pragma once
// What a deep scan leaves behind, turned into volumes: the mounted volumes of
// the scanned range, partitions and volumes rebuilt from the structures the
// scan found, volumes from loose directories and scattered file records, and
// the "找到的文件" volume of the files found by their content alone. With
// ShowWhileScanning part of this happens while the scan runs, so volumes and
// carved files appear at once.
//
// The front end calls InstallPostScanHooks on its ScanParameter before
// StartDeepScan; after WaitDeepScan the store holds the volumes of the scan
// and PostScanVolumes() the list they were loaded from.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "io/scan_hit.h"
#include "io/sector_source.h"
#include "scan/hit_store.h"
#include "scan/scan_pipeline.h"
#include "store/store.h"
#include "store/volume_record.h"

namespace trovium {

// The volume builders of the last steps (volumes from loose directory sectors
// and from scattered NTFS file records); tests may replace them. Unset
// builders are skipped. `hits`
// are all hits of the device in LBA order; `payloads` the store they came from.
struct PostScanBuilders {
  std::function<bool(CSectorSource& source, const std::atomic<int>* stop, const std::string& device_path,
                     std::span<const ScanHit> hits, const HitStore* payloads, std::vector<VolumeRecord>& out)>
      exfat_dirs;
  std::function<void(const std::string& device_path, std::vector<VolumeRecord>& out, CSectorSource& source,
                     std::span<const ScanHit> hits, const HitStore* payloads, const std::atomic<int>* stop)>
      ntfs_records;
  // directory_starts: the FAT directories the readers of this processing read already.
  std::function<void(const std::atomic<int>* stop, CSectorSource& source, const std::string& device_path,
                     std::span<const ScanHit> hits, const HitStore* payloads, std::vector<VolumeRecord>& out,
                     std::span<const uint64_t> directory_starts)>
      fat_dirs;
  // The attempt while scanning, on one closed group of file-record chunks.
  std::function<bool(std::vector<VolumeRecord>& out, const std::string& device_path, CSectorSource& source,
                     std::span<const ScanHit> hits, const HitStore* payloads, uint32_t max_volumes)>
      ntfs_while_scanning;
};

// The process-wide table the post-scan processing calls; it starts with the
// builders of this layer.
PostScanBuilders& PostScanBuilderTable();

// Starts of the volumes created during this scan. True when lba was known
// already; otherwise it is recorded and the answer is false.
bool RegisterVolumeStart(uint64_t lba);
void ClearKnownVolumeStarts();

// The volumes of the last post-scan processing (emptied when the next starts).
const std::vector<VolumeRecord>& PostScanVolumes();

// Everything a scan's post-scan work needs besides the ScanParameter.
struct PostScanContext {
  FoundFileStore* store = nullptr;
  // The type selection of the scan settings, index = code (172 entries); all
  // selected when empty.
  std::vector<bool> selected_types;
  // "ParseFileSys": volumes' files are read only when on. Taken from the
  // configuration when unset.
  std::function<bool()> parse_file_sys;
  // The mounted volumes of the scanned disk with a start in [from, to)
  // (VolumesOnDiskRange of the device list by default; none for an image).
  std::function<std::vector<VolumeRecord>(uint64_t from, uint64_t to)> mounted_volumes;
};

// The post-scan processing of a scan that ended normally: true when it made
// at least one volume (in PostScanVolumes).
bool PostScanProcessing(ScanParameter& scan, PostScanContext& context);

// Sets the hooks of a scan: start (known volume starts and file-record groups
// emptied), the store reset and the mounted volumes at scan start, the at-once
// steps while scanning, and the post-scan processing that loads its volumes
// into the store. The rebuild hooks (InstallRebuildHooks) are installed too.
// Hooks already set by the caller are kept. The context must outlive the scan.
void InstallPostScanHooks(ScanParameter& scan, PostScanContext& context);

// Modes 2 and 5 read only the chunks of the scanned volume holding free
// clusters: sets plan_free_space (unless set). InstallPostScanHooks does this
// too; front ends with only the rebuild hooks call it on its own.
void InstallFreeSpacePlan(ScanParameter& scan);

}  // namespace trovium
