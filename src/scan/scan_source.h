#pragma once
// What a deep scan reads: where on which device, and how large the whole
// device is (the chunk map and the hit table cover all of it, since LBAs
// count from the device's start).

#include <cstdint>

#include "io/sector_source.h"
#include "store/volume_record.h"

namespace trovium {

struct ScanSource {
  SourceLocation location;
  uint64_t device_sectors = 0;
  bool removable = false;  // USB sticks and memory cards are scanned from their start
};

// The scan source of a drive or volume the user chose.
inline ScanSource ScanSourceOf(const VolumeRecord& v) {
  ScanSource s;
  s.location = {v.device_path, v.display_name, v.start_lba, v.sector_count, v.view_start};
  s.device_sectors = v.device_sectors;
  s.removable = v.removable != 0;
  return s;
}

}  // namespace trovium
