/*
 * Loads an NTFS volume's cluster bitmap. It reads file record 6 directly from the MFT, parses it,
 * and reads its data into map.bytes, one bit per cluster. The map is cleared first and left empty
 * on any failure.
 */
#include "core/memory_manager.h"
#include "fs/ntfs_mft.h"
#include "fs/ntfs_record.h"
#include "fs/ntfs_volume.h"
#include "fs/record_bytes.h"

namespace trovium {

namespace {
constexpr uint64_t kBitmapRecord = 6;
}  // namespace

bool LoadNtfsAllocationMap(const VolumeRecord& volume, const std::atomic<int>* stop, AllocationMap& map) {
  map.form = AllocationMapForm::kClusterBitmap;
  map.bytes.clear();
  NtfsGeometry geo;
  if (!NtfsGeometryFromVolume(volume, geo)) return false;
  CSectorSource source;
  if (!OpenDevice(LocationOf(volume), source)) return false;

  bool ok = false;
  uint8_t record[kNtfsMaxRecordBytes];
  FileRecord bitmap_file;
  NtfsParseContext ctx;
  ctx.geo = geo;
  ctx.record_limit = UINT32_MAX;
  if (ReadNtfsFileRecords(source, 1, geo.mft_lba() + kBitmapRecord * geo.record_sectors(), record,
                          geo.record_bytes) &&
      ParseNtfsFileRecord(bitmap_file, ctx, ByteView(record, geo.record_bytes), true)) {
    // One bit per cluster, kept in whole 8-byte words: anything larger cannot
    // belong to this volume and is not allocated.
    const uint64_t limit = (geo.total_clusters() + 63) / 64 * 8;
    const uint64_t size = bitmap_file.size;
    if (size != 0 && size <= limit && size <= kMaxReadBytes) {
      map.bytes.resize(static_cast<size_t>(size));
      uint64_t bytes = 0;
      // A short read counts as failure, so a partial bitmap is never kept.
      ok = ReadRecordBytes(volume, bitmap_file, source, 0, size, map.bytes.data(), bytes, stop) && bytes == size;
      if (!ok) map.bytes.clear();
    }
  }
  return ok;
}

}  // namespace trovium
