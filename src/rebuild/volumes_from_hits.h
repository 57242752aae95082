#pragma once
// Volumes from what a deep scan found on a device: partition tables outside
// LBA 0, boot sectors and the backup copies each file system keeps, and runs
// of NTFS file records whose boot sector is lost. The volumes carry what the
// partition code's volumes carry; their files are read later by the driver of
// their kind. All positions are 64-bit LBAs, absolute on the source.
//
// `payloads` is the hit store the hits came from: its side tables hold the
// sector copies and record summaries the hits name. Without it every sector
// is read from the source and file-record hits have no summary.

#include <cstdint>
#include <span>
#include <vector>

#include "core/byte_view.h"
#include "io/scan_hit.h"
#include "io/sector_source.h"
#include "scan/hit_store.h"
#include "store/volume_record.h"

namespace trovium {

// Partition-table hits (kind 222): each data entry whose boot sector passes a
// recogniser becomes a volume. Returns the number of hits looked at.
uint32_t PartitionsFromTableSectors(std::vector<VolumeRecord>& out, std::span<const ScanHit> hits,
                                    const HitStore* payloads, CSectorSource& source);

// Boot-sector hits (kinds 223, 226, 228, 233), each taken as a primary boot
// sector or as a backup copy. Returns the number of hits looked at.
uint32_t VolumesFromBootSectors(std::vector<VolumeRecord>& out, std::span<const ScanHit> hits,
                                const HitStore* payloads, CSectorSource& source);

// File-record hits (kind 224, payload naming a FileRecordSummary): runs that hold the
// start of an MFT or of its mirror become NTFS volumes of unknown size.
// Returns the number of hits looked at.
uint32_t NtfsVolumesFromRecordRuns(std::vector<VolumeRecord>& out, std::span<const ScanHit> hits,
                                   const HitStore* payloads, CSectorSource& source);

// A volume from one boot sector found at lba: as a primary, else as the NTFS
// backup (one volume length earlier), the FAT32 backup (6 sectors earlier) or
// the exFAT backup region (12 sectors earlier), each confirmed on the device.
bool VolumeFromBootSector(CSectorSource& source, ByteView boot, uint64_t lba, VolumeRecord& out);

}  // namespace trovium
