#pragma once
// The "找到的文件" volume: the files the deep scan found by their content
// alone, one folder per file type, named after their first sector, without
// those that another hit or a volume's listing already holds.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "io/scan_hit.h"
#include "scan/hit_store.h"
#include "store/volume_record.h"

namespace trovium {

inline constexpr uint8_t kCarveSizedSub = 4;   // size known from the file's own structure
inline constexpr uint8_t kCarveHiddenSub = 5;  // not shown as a found file

// "%x_%x.%s" (high and low 32 bits of the LBA) when the high half is not 0,
// else "%x.%s"; the extension is the kind's name.
std::string CarvedFileName(uint64_t lba, uint8_t kind);

// A file hit of known size that lies wholly inside an earlier one of the same
// kind and known size is a part of it: marked hidden and removed. Hits in LBA
// order. Returns how many went.
size_t AbsorbOverlappingHits(HitList& hits);

// A file a volume lists, by the LBA its data starts at.
struct ListedFileStart {
  uint64_t lba = 0;
  uint8_t type_code = 0;
  bool deleted = false;
};

// Named file records from index 1 up whose data starts at a known LBA.
std::vector<ListedFileStart> ListedFileStarts(const std::vector<VolumeRecord>& volumes);

// Hides carved files that a volume lists already. A hit at the data start of
// a deleted file a volume lists is that file's data, shown under its name:
// hidden whatever type the entry's name gives. With remove_duplicates, a hit
// at the data start of any listed file of the same type code is hidden too,
// as long as the volumes' record counts add up to 12 .. 0x800000. Hits in LBA
// order. Returns how many were hidden.
size_t HideListedCarves(std::span<ScanHit> hits, std::vector<ListedFileStart> listed, bool remove_duplicates,
                        uint64_t record_total);

// The volume of the file hits not hidden (codes below 172, sub not 5), each
// a file under its type's folder with the hit's size.
VolumeRecord BuildFoundFilesVolume(std::span<const ScanHit> hits, const std::string& device_path,
                                   uint64_t view_start);

}  // namespace trovium
