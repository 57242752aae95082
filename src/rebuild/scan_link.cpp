/*
 * Joins the deep scan to the NTFS rebuild helpers and the file-system readers. InstallRebuildHooks
 * fills only the scan hooks still empty. ReadVolumeForScan hands the scan's hits in a volume to
 * the readers. It takes back the MFT, mirror and index extents they read, and drops the
 * file-record hits that now lie in recorded MFT extents.
 */
#include "rebuild/scan_link.h"

#include "fs/quick_listing.h"
#include "rebuild/known_extents.h"
#include "rebuild/ntfs_record_summary.h"

namespace trovium {

void InstallRebuildHooks(ScanHooks& hooks) {
  if (!hooks.scan_starting) hooks.scan_starting = [] { ClearNtfsKnownExtents(); };
  if (!hooks.exam_steps.in_known_mft) hooks.exam_steps.in_known_mft = &IsInKnownNtfsMft;
  if (!hooks.exam_steps.file_record_summary)
    hooks.exam_steps.file_record_summary = [](ByteView record, uint64_t) { return SummariseFileRecordHit(record); };
  if (!hooks.exam_steps.index_block_summary)
    hooks.exam_steps.index_block_summary = [](ByteView block, uint64_t, uint32_t& owner) {
      return SummariseIndexBlock(block, owner);
    };
}

bool ReadVolumeForScan(VolumeRecord& volume, HitStore& hits, const std::atomic<int>* stop, bool scan_completed,
                       std::vector<uint64_t>* directory_starts) {
  // Only the FAT first-cluster repair after a completed scan looks at the hits.
  HitList volume_hits{MemAllocator<ScanHit>(kTagCollectedHits)};
  // Hits are collected only inside the volume's own range. For other file systems, or before the
  // scan completes, the readers get an empty span.
  if (scan_completed && (volume.fs_kind == kFsFat16 || volume.fs_kind == kFsFat32))
    CollectHits(hits, volume_hits, false, true, volume.start_lba, volume.sector_count);
  std::vector<DataExtent> mft_extents;
  std::vector<DataExtent> mirror_extents;
  std::vector<DataExtent> index_extents;
  FsReadContext context;
  context.stop = stop;
  context.deep_scan_completed = scan_completed;
  context.scan_hits = std::span<const ScanHit>(volume_hits.data(), volume_hits.size());
  context.directory_starts = directory_starts;
  context.mft_extents = &mft_extents;
  context.mirror_extents = &mirror_extents;
  context.index_extents = &index_extents;
  const bool read = ReadVolumeFiles(volume, context);
  // Index extents are only recorded. Hits are dropped for the extents RecordNtfsMftExtents returns
  // from both the MFT and its mirror.
  AddNtfsIndexExtents(index_extents);
  for (const std::vector<DataExtent>* set : {&mft_extents, &mirror_extents})
    for (const DataExtent& e : RecordNtfsMftExtents(*set)) DropFileRecordHits(hits, e);
  return read;
}

}  // namespace trovium
