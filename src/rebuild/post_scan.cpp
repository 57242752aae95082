/*
 * Turns a finished deep scan into the volume list the store loads, and installs that step among
 * the scan's hooks. PostScanProcessing picks and filters the hits and estimates carved sizes, then
 * opens the device. It gathers mounted volumes, then volumes rebuilt from partition tables, boot
 * sectors and MFT record runs, then volumes from the builder table, registering each start so a
 * start is taken once. Covered structure hits are cancelled and weak volumes pruned, and the
 * remaining file hits form one more volume before the list is stored. InstallPostScanHooks wraps
 * scan_starting and fills only the hooks the caller left empty.
 */
#include "rebuild/post_scan.h"

#include <algorithm>
#include <mutex>

#include "content/file_type_table.h"
#include "core/memory_manager.h"
#include "core/soft_config.h"
#include "io/progress.h"
#include "io/recovery_mode.h"
#include "io/struct_kind.h"
#include "rebuild/found_files_volume.h"
#include "rebuild/free_clusters.h"
#include "rebuild/known_extents.h"
#include "rebuild/post_scan_steps.h"
#include "rebuild/post_scan_support.h"
#include "rebuild/scan_link.h"
#include "rebuild/scan_time_volumes.h"
#include "rebuild/volumes_from_hits.h"

namespace trovium {
namespace {

constexpr char kPrepareTitle[] = "准备恢复文件";

// Function-local static behind PostScanVolumes: step 6 empties it, and it is only refilled at the
// very end of a processing that got past opening the device.
std::vector<VolumeRecord>& LastVolumes() {
  static std::vector<VolumeRecord> volumes;
  return volumes;
}

// Posts a report of kind kProgressFsList with every other field zeroed.
void PostKindOneStart() {
  ProgressReport report{};
  report.reportKind = kProgressFsList;
  PostProgress(report);
}

// True for kinds 221..223, 225..230 and 233..236; step 8 copies only these hits into the list its
// table and boot-sector builders read.
bool KeptStructure(uint8_t kind) {
  return (kind >= 221 && kind <= 223) || (kind >= 225 && kind <= 230) || (kind >= 233 && kind <= 236);
}

// Step 2: the hits of the scanned volume; in modes 2 and 5 file hits only in
// free clusters (and on cluster starts when carved files are aligned).
HitList SelectHits(ScanParameter& scan) {
  const SourceLocation& at = scan.source.location;
  HitList hits{MemAllocator<ScanHit>(kTagCollectedHits)};
  // Outside the free-space modes every hit in the scanned range is kept as collected.
  if (!IsFreeSpaceMode(scan.mode)) {
    CollectHits(*scan.hits, hits, false, true, at.start_lba, at.sector_count);
    return hits;
  }
  // The closed range [start, start + count].
  CollectHits(*scan.hits, hits, false, true, at.start_lba,
              at.sector_count == UINT64_MAX ? at.sector_count : at.sector_count + 1);
  FreeSpaceMap map;
  // When the free space can't be loaded, `known` is false and every file hit is dropped below,
  // leaving only kinds above 171.
  const bool known = LoadScannedFreeSpace(scan, map);
  const bool align = OptionOn(scan.settings.AlignCarvedFiles);
  std::erase_if(hits, [&](const ScanHit& h) {
    // Kinds above 171 are kept whatever the free map says.
    if (h.kind > 171) return false;
    if (!known || !IsFreeLba(map, h.lba)) return true;
    // With alignment on, a file hit in free space must also sit on a cluster start to stay.
    return align && !IsClusterStart(map, h.lba);
  });
  return hits;
}

// An explicit selection in the context wins; otherwise each row of the file-type table gives one
// flag, true when the row is selected.
std::vector<bool> SelectedTypes(const PostScanContext& context) {
  if (!context.selected_types.empty()) return context.selected_types;
  std::vector<FileTypeRow> rows;
  copy_file_type_rows(rows, true);
  std::vector<bool> selected(rows.size(), true);
  for (size_t i = 0; i < rows.size(); ++i) selected[i] = rows[i].selected != 0;
  return selected;
}

// Stamps the scanned device path and view start on every volume rebuilt in step 8, so each names
// the scanned device whatever its builder set.
void SetDevice(std::vector<VolumeRecord>& volumes, const SourceLocation& at) {
  for (VolumeRecord& v : volumes) {
    v.device_path = at.device_path;
    v.view_start = at.view_start;
  }
}

// Volumes from the builders of step 12 are appended to `out`.
void RunBuilders(CSectorSource& source, ScanParameter& scan, std::span<const ScanHit> hits,
                 std::vector<VolumeRecord>& out) {
  // The table is read on each call, so a builder replaced before processing takes effect. Unset
  // builders are skipped; the rest run in the order exFAT, NTFS records, FAT, all writing into one
  // local list.
  const PostScanBuilders& b = PostScanBuilderTable();
  const std::string& path = scan.source.location.device_path;
  std::vector<VolumeRecord> built;
  if (b.exfat_dirs) b.exfat_dirs(source, &scan.ScanState, path, hits, scan.hits, built);
  if (b.ntfs_records) b.ntfs_records(path, built, source, hits, scan.hits, &scan.ScanState);
  if (b.fat_dirs) b.fat_dirs(&scan.ScanState, source, path, hits, scan.hits, built);
  for (VolumeRecord& v : built) out.push_back(std::move(v));
}

}  // namespace

// One table for the whole process, shared by every scan's processing.
PostScanBuilders& PostScanBuilderTable() {
  static PostScanBuilders table;
  return table;
}

const std::vector<VolumeRecord>& PostScanVolumes() { return LastVolumes(); }

bool PostScanProcessing(ScanParameter& scan, PostScanContext& context) {
  // 1.
  PostKindOneStart();
  PostStatusText(kPrepareTitle, "处理搜索到的信息");
  const SourceLocation& at = scan.source.location;
  // Saturating end of the scanned range: with start 100 and count UINT64_MAX the sum would wrap,
  // so the end becomes UINT64_MAX.
  const uint64_t scanned_end =
      at.sector_count > UINT64_MAX - at.start_lba ? UINT64_MAX : at.start_lba + at.sector_count;

  // 2. to 4.
  HitList hits = SelectHits(scan);
  FilterHitsBySettings(hits, scan.settings, SelectedTypes(context));
  // free_run stays empty unless the scan is in a free-space mode and the map loads; the lambda
  // refers to free_map, which lives until this function returns.
  std::function<uint64_t(uint64_t, uint64_t)> free_run;
  FreeSpaceMap free_map;
  if (IsFreeSpaceMode(scan.mode) && LoadScannedFreeSpace(scan, free_map))
    free_run = [&free_map](uint64_t lba, uint64_t max) { return FreeRunSectors(free_map, lba, max); };
  EstimateCarvedSizes(hits, scanned_end, free_run);

  // 5.
  CSectorSource source;
  // Without the device the result is false before step 6, so LastVolumes still holds the previous
  // processing's list.
  if (!OpenScannedDevice(scan, source)) return false;

  // 6. Volumes made during the scan are made again here: the store is loaded
  // from this list alone, so none of them may be skipped as known.
  LastVolumes().clear();
  ClearNtfsKnownExtents();
  ClearKnownVolumeStarts();
  std::vector<uint64_t> directory_starts;
  std::vector<VolumeRecord> volumes;

  // 7. Mounted volumes of the range.
  for (VolumeRecord& mounted : MountedVolumesOf(scan, context)) {
    // A start already registered is passed over; otherwise it is recorded now, so a volume rebuilt
    // at the same start in step 8 is not added again.
    if (RegisterVolumeStart(mounted.start_lba)) continue;
    // With ParseFileSys off, or when the reader fails, the mounted volume is dropped here and adds
    // no views.
    if (!ReadVolumeFilesFor(mounted, scan, context, true, &directory_starts)) continue;
    // Depending on the mode a mounted volume adds two views, one, or none when the recycle mode
    // finds no bin.
    for (VolumeRecord& view : ViewsForMode(std::move(mounted), scan.mode)) volumes.push_back(std::move(view));
  }

  // 8. Structures.
  PostStatusText(kPrepareTitle, "整理搜索到的分区关键信息!");
  {
    // Only kinds KeptStructure accepts reach the table and boot-sector builders; file records get
    // their own list below.
    std::vector<ScanHit> structures;
    for (const ScanHit& h : hits)
      if (KeptStructure(h.kind)) structures.push_back(h);
    std::vector<VolumeRecord> found;
    PartitionsFromTableSectors(found, structures, scan.hits, source);
    VolumesFromBootSectors(found, structures, scan.hits, source);
    PostStatusText(kPrepareTitle, "正在获取NTFS格式的分区信息，预计要几十秒钟，请稍等！");
    std::vector<ScanHit> records;
    for (const ScanHit& h : hits)
      if (h.kind == StructKind::kNtfsFileRecord) records.push_back(h);
    NtfsVolumesFromRecordRuns(found, records, scan.hits, source);
    SetDevice(found, at);
    // A rebuilt volume whose start was registered in step 7, or by an earlier rebuilt volume, is
    // dropped.
    for (VolumeRecord& v : found)
      if (!RegisterVolumeStart(v.start_lba)) volumes.push_back(std::move(v));
  }

  // 9. and 10. (mounted volumes were read in step 7)
  std::erase_if(volumes, [&](const VolumeRecord& v) {
    // Scope is checked once everything is gathered, so mounted views are filtered as well.
    return !VolumeInScope(v, scan.settings, at.start_lba, at.sector_count);
  });
  // Mounted views were read in step 7; rebuilt volumes are read here, and one whose reader fails
  // still stays.
  for (VolumeRecord& v : volumes)
    if (!v.mounted) ReadVolumeFilesFor(v, scan, context, true, &directory_starts);

  // 11. Structures the readers covered.
  CancelCoveredHits(hits, NtfsCoveredPositions(NtfsKnownIndexExtents(), NtfsKnownMftExtents()));
  CancelCoveredHits(hits, directory_starts);

  // 12. Loose directories and scattered file records.
  PostStatusText(kPrepareTitle, "正在获取exFat格式的分区信息，预计要几十秒钟，请稍等！");
  RunBuilders(source, scan, hits, volumes);
  // The device is closed right after the builders; the remaining steps work on lists only.
  CloseSource(source);

  // 13.
  PruneWeakVolumes(volumes, scan.mode);

  // 14. "找到的文件".
  PostStatusText(kPrepareTitle, "处理根据文件标志搜索到的各种文件!");
  AbsorbOverlappingHits(hits);
  uint64_t record_total = 0;
  for (const VolumeRecord& v : volumes) record_total += v.file_count;
  // record_total is the sum of every kept volume's file_count, passed with the file starts the
  // volumes list and the RemoveDuplicateFiles option.
  HideListedCarves(hits, ListedFileStarts(volumes), OptionOn(scan.settings.RemoveDuplicateFiles), record_total);
  // The found-files volume is always appended, so once the device has opened the list is never
  // empty and the result is true.
  volumes.push_back(BuildFoundFilesVolume(hits, at.device_path, at.view_start));

  // 15.
  for (VolumeRecord& v : volumes) SplitLostFiles(v);
  // The list is moved in only when complete, so PostScanVolumes never sees a half-built list.
  LastVolumes() = std::move(volumes);
  MemFreeLaterDrain();
  // 16.
  return !LastVolumes().empty();
}

void InstallPostScanHooks(ScanParameter& scan, PostScanContext& context) {
  ScanHooks& hooks = scan.hooks;
  InstallRebuildHooks(hooks);
  // The caller's scan_starting is kept and run first; the known volume starts and scan-time state
  // are then cleared on every scan start.
  std::function<void()> earlier = hooks.scan_starting;
  hooks.scan_starting = [earlier] {
    if (earlier) earlier();
    ClearKnownVolumeStarts();
    ClearScanTimeState();
  };
  // Each hook below is set only when empty, so a caller's own hook wins; the lambdas hold scan and
  // context by reference, which is why the context must outlive the scan.
  if (!hooks.reset_results) {
    hooks.reset_results = [&scan, &context] {
      if (context.store != nullptr) context.store->Reset(ScannedVolumeOf(scan), true);
      if (OptionOn(scan.settings.ShowWhileScanning)) PartitionsAtScanStart(scan, context);
    };
  }
  ChunkExamSteps& steps = hooks.exam_steps;
  if (!steps.volume_from_boot_sector)
    steps.volume_from_boot_sector = [&scan, &context](const ScanHit& boot) {
      TryVolumeFromBootSector(scan, context, boot);
    };
  if (!steps.volumes_from_file_records)
    steps.volumes_from_file_records = [&scan, &context](std::span<const ScanHit> hits, uint64_t chunk_lba,
                                                        uint32_t file_records) {
      VolumesFromFileRecords(scan, context, hits, chunk_lba, file_records);
    };
  if (!steps.publish_carved_files)
    steps.publish_carved_files = [&scan, &context](std::span<const ScanHit> hits, uint64_t chunk_lba) {
      PublishCarvedFiles(scan, context, hits, chunk_lba);
    };
  if (!hooks.post_scan_processing) {
    hooks.post_scan_processing = [&scan, &context] {
      // The store is loaded only after processing returned true, from PostScanVolumes, with
      // ShowAllFile read from the soft configuration at that moment.
      if (!PostScanProcessing(scan, context)) return false;
      if (context.store != nullptr)
        context.store->LoadVolumes(PostScanVolumes(), ScannedVolumeOf(scan), IsSoftCfgOn("ShowAllFile"),
                                   SelectedTypes(context));
      return true;
    };
  }
}

}  // namespace trovium
