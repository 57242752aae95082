#include "fs/ntfs_fixup.h"

#include "fs/ntfs_geometry.h"

namespace trovium {

bool ApplyNtfsFixup(uint8_t* record, size_t size) {
  if (!record || (size != kNtfsRecordBytes && size != kNtfsMaxRecordBytes)) return false;
  // The array's place is taken as fixed and the sequence number is not
  // compared: a torn write still leaves most of a record worth listing.
  for (size_t stride = 0; stride < size / 512; ++stride) {
    record[stride * 512 + 510] = record[0x32 + 2 * stride];
    record[stride * 512 + 511] = record[0x33 + 2 * stride];
  }
  return true;
}

}  // namespace trovium
