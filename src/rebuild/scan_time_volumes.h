#pragma once
// Volumes and carved files shown while the scan still runs (with
// ShowWhileScanning): the mounted volumes of the scanned range at the start,
// a volume from each NTFS, FAT32 or exFAT boot sector as it is found, NTFS
// volumes from closed groups of file-record chunks, and each chunk's carved
// files into "找到的文件".

#include <cstdint>
#include <mutex>
#include <span>

#include "rebuild/file_record_groups.h"
#include "rebuild/free_clusters.h"
#include "rebuild/post_scan.h"

namespace trovium {

// Per-scan state of these steps; emptied when a scan starts.
struct ScanTimeState {
  std::mutex lock;
  FileRecordGroups groups;
  bool free_space_tried = false;
  bool free_space_known = false;
  FreeSpaceMap free_space;  // modes 2 and 5: of the scanned volume
};
ScanTimeState& CurrentScanTimeState();
void ClearScanTimeState();

// The store was reset for the scan: its mounted volumes go in, and, when the
// scan reuses saved hits, their carved files and boot-sector volumes.
void PartitionsAtScanStart(ScanParameter& scan, PostScanContext& context);

// A boot sector of kind 223, 228 or 233 just found; other kinds do nothing.
void TryVolumeFromBootSector(ScanParameter& scan, PostScanContext& context, const ScanHit& boot);

// After every chunk: file-record groups gathered, closed groups rebuilt.
void VolumesFromFileRecords(ScanParameter& scan, PostScanContext& context, std::span<const ScanHit> hits,
                            uint64_t chunk_lba, uint32_t file_records);

// After every chunk: its carved files (the last one waits for the next chunk
// with hits) into "找到的文件".
void PublishCarvedFiles(ScanParameter& scan, PostScanContext& context, std::span<const ScanHit> hits,
                        uint64_t chunk_lba);

// Modes 2 and 5: whether lba lies in a free cluster of the scanned volume
// (true in other modes; false when its free space cannot be read).
bool InScannedFreeSpace(ScanParameter& scan, uint64_t lba);

}  // namespace trovium
