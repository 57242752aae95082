#pragma once
// What joins a deep scan to the file-system drivers: the hooks the scan calls
// into this layer, and the reading of a volume on behalf of a scan, where the
// scan's hits go to the driver and what the driver learns goes back to the scan.

#include <atomic>
#include <cstdint>
#include <vector>

#include "scan/hit_store.h"
#include "scan/scan_pipeline.h"
#include "store/volume_record.h"

namespace trovium {

// Sets the hooks of this layer on a scan: the known extents are cleared when
// it starts, file records inside a known MFT are recognised as such, and the
// other file records and index blocks are summarised for the rebuild of
// volumes from them (rebuild/ntfs_from_records.h).
// Hooks already set by the caller are kept.
void InstallRebuildHooks(ScanHooks& hooks);

// Reads a volume's files for a scan: the scan's hits inside the volume go to
// the driver (after a completed scan they repair deleted FAT32 entries), the
// MFT and index extents it read become known, and the file-record hits inside
// newly known MFT extents are dropped from the hit store, since the driver
// listed those records already. directory_starts, when given, receives every
// FAT directory start read.
bool ReadVolumeForScan(VolumeRecord& volume, HitStore& hits, const std::atomic<int>* stop, bool scan_completed,
                       std::vector<uint64_t>* directory_starts = nullptr);

}  // namespace trovium
