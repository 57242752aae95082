#pragma once
// One driver per file system, behind one small interface: read a volume's
// files into its records, place a record's data on the device, read the
// volume's label, and load its allocation map. The driver of a volume is
// chosen by its fs_kind alone; nothing is registered at run time.
//
// A driver reads only through its context: it never touches a scan's state.
// What it learns that a scan wants (directory starts, MFT and index extents)
// goes to the sinks the caller gave, and the scan hits it may use come in
// the context too.

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "io/scan_hit.h"
#include "io/sector_source.h"
#include "store/volume_record.h"

namespace trovium {

struct FsReadContext {
  const std::atomic<int>* stop = nullptr;  // kScanStopped ends the read

  // Set after a deep scan that ran to its end: its hits on the device then
  // give deleted FAT32 entries back the high half of their first cluster.
  bool deep_scan_completed = false;
  std::span<const ScanHit> scan_hits;

  // Sinks; a null sink is not filled.
  std::vector<uint64_t>* directory_starts = nullptr;  // LBA of every FAT directory start read
  std::vector<DataExtent>* mft_extents = nullptr;     // NTFS: extents of $MFT, once records were read
  std::vector<DataExtent>* mirror_extents = nullptr;  // NTFS: extents of $MFTMirr, likewise
  std::vector<DataExtent>* index_extents = nullptr;   // NTFS: every $INDEX_ALLOCATION met
};

// A volume's allocation map for the free-space scan.
enum class AllocationMapForm : uint8_t {
  kFat16Table,     // the first FAT, 16-bit entries from cluster 0
  kFat32Table,     // the first FAT, 32-bit entries from cluster 0
  kClusterBitmap,  // one bit per cluster from the volume's first cluster (NTFS) or cluster 2 (exFAT)
};
struct AllocationMap {
  AllocationMapForm form = AllocationMapForm::kClusterBitmap;
  std::vector<uint8_t> bytes;
};

struct FsDriver {
  const char* name;  // "NTFS", "FAT16", "FAT32", "exFAT"
  // Fills volume.files, builds the tree and compacts. False when the boot
  // sector describes no usable volume or the read was stopped.
  bool (*read_volume)(VolumeRecord& volume, const FsReadContext& context);
  // The device extents of a record's data (not resident data).
  bool (*build_extents)(const VolumeRecord& volume, const FileRecord& record, std::vector<DataExtent>& extents);
  // Sets volume.label; false when the volume has none.
  bool (*read_label)(CSectorSource& source, VolumeRecord& volume);
  bool (*load_allocation_map)(const VolumeRecord& volume, const std::atomic<int>* stop, AllocationMap& map);
  // Data kept inside the record's own metadata (NTFS resident values); null
  // for file systems without such data.
  bool (*read_resident)(const FileRecord& record, CSectorSource& source, std::vector<uint8_t>& value);
};

// Where a volume's device is opened.
inline SourceLocation LocationOf(const VolumeRecord& v) {
  // A volume whose size is not known is readable to the device's end.
  return {v.device_path, v.display_name, v.start_lba, v.sector_count == 0 ? kOpenEndedSectorCount : v.sector_count,
          v.view_start};
}

// The driver of an fs_kind, or null (loose directories, found files and
// kinds without a reader have none).
const FsDriver* DriverFor(int32_t fs_kind);

}  // namespace trovium
