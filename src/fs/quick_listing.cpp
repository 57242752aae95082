/*
 * Finds the volumes of a disk, partition or image, reads their files if asked, and loads them into
 * the store. FindSourceVolumes treats LBA 0 as a bare volume when it holds a boot sector.
 * Otherwise it reads the partition table, first in 512-byte units and then in 4096-byte units.
 * ListSource opens the source, finds its volumes and closes it again before any file is read. It
 * then hands each volume to ReadVolumeFiles, or gives it only its base records. LoadListing keeps
 * all, existing or deleted records per volume and passes them to the store.
 */
#include "fs/quick_listing.h"

#include <algorithm>

#include "fs/fs_driver.h"
#include "fs/partitions.h"
#include "fs/record_bytes.h"
#include "io/stop_flag.h"

namespace trovium {

namespace {

// The upper bound on a record's content given to the recycle-bin name restorer.
constexpr uint64_t kMaxContentBytes = 1ull << 20;

// A record's content, at most 1 MiB, for the recycle-bin names.
bool ReadRecordContent(const VolumeRecord& v, const FileRecord& r, uint64_t max_bytes, std::vector<uint8_t>& out) {
  // The caller's limit and the fixed 1 MiB cap both apply. For example, with max_bytes of 4 MiB, a
  // 2 MiB record is still refused.
  if (r.size > max_bytes || r.size > kMaxContentBytes) return false;
  // A short read counts as a failure, so partial content is never passed on.
  return ReadRecordBytes(v, r, 0, r.size, out) && out.size() == r.size;
}

}  // namespace

bool FindSourceVolumes(CSectorSource& source, const std::string& device_path, std::vector<VolumeRecord>& out) {
  // The source's size in whole 512-byte sectors; a trailing partial sector is dropped.
  const uint64_t device_sectors = GetSourceSize(source) / kSectorBytes;
  uint8_t lba0[kSectorBytes];
  // If LBA 0 cannot be read, out is left untouched and the call fails.
  if (!ReadSectors(1, source, lba0, 0)) return false;
  std::vector<VolumeRecord> found;
  if (FsKindOfBootSector(ByteView(lba0, sizeof lba0)) != kFsUnknown) {
    // A bare volume: the image or partition itself.
    VolumeRecord v;
    // The bare volume starts at sector 0 and spans every sector of the source.
    if (VolumeFromTablePartition(source, TablePartition{0, device_sectors, 0, false}, v)) found.push_back(std::move(v));
  } else {
    // A disk of 4096-byte logical sectors (4Kn drives, and drives behind some
    // USB bridges, imaged whole) counts its table in those: when the table
    // read in 512-byte sectors leads to no volume, it is read in 4096-byte ones.
    for (const uint32_t units : {1u, 8u}) {
      std::vector<TablePartition> table;
      ReadPartitionTable(source, table, units);
      for (const TablePartition& p : table) {
        VolumeRecord v;
        // A second table entry at a start that is already found is skipped.
        if (!HasVolumeStart(found, p.start_lba) && VolumeFromTablePartition(source, p, v))
          found.push_back(std::move(v));
      }
      if (!found.empty()) break;
    }
  }
  // Device fields are set only here, after detection, so they are the same for every volume found.
  for (VolumeRecord& v : found) {
    v.device_path = device_path;
    v.view_start = source.viewStart;
    v.device_sectors = device_sectors;
    out.push_back(std::move(v));
  }
  return !found.empty();
}

// Without a driver, read stays false, but the volume still gets a root. This happens whenever the
// driver left no valid root record.
bool ReadVolumeFiles(VolumeRecord& v, const FsReadContext& context) {
  const FsDriver* driver = DriverFor(v.fs_kind);
  const bool read = driver && driver->read_volume(v, context);
  if (!IsValidRecord(v, kRootIndex)) {
    AddBaseRecords(v);
    BuildTree(v);
  }
  // Recycle-bin names are restored only after a successful read. ReadRecordContent supplies each
  // record's bytes.
  if (read) RestoreRecycleBinNames(v, ReadRecordContent);
  return read;
}

bool ListSource(const std::string& path, const ListOptions& options, std::vector<VolumeRecord>& out,
                platform::SourceOpenResult* failure) {
  CSectorSource source;
  if (!OpenImageView(path, options.view_start, source, failure)) return false;
  std::vector<VolumeRecord> volumes;
  const bool found = FindSourceVolumes(source, path, volumes);
  // The source is closed before any files are read.
  CloseSource(source);
  if (!found) return false;
  for (VolumeRecord& v : volumes) {
    // A stop drops the volumes not yet reached from out, but the call still returns true.
    if (StopRequested(options.scan_state)) break;
    if (options.read_files) {
      ReadVolumeFiles(v, FsReadContext{.stop = options.scan_state});
    } else {
      AddBaseRecords(v);
    }
    out.push_back(std::move(v));
  }
  return true;
}

void LoadListing(FoundFileStore& store, std::vector<VolumeRecord> volumes, ListingView view,
                 const std::string& source_path, uint64_t view_start) {
  std::vector<VolumeRecord> kept;
  kept.reserve(volumes.size());
  for (VolumeRecord& v : volumes) {
    if (view == ListingView::kAll) {
      kept.push_back(std::move(v));
      continue;
    }
    // The existing part stays in v and the deleted part is split off. View kExisting takes v,
    // kDeleted the split-off record.
    VolumeRecord deleted = SplitExistingDeleted(v, EmptyDirs::kKeep);
    kept.push_back(view == ListingView::kExisting ? std::move(v) : std::move(deleted));
  }
  // This record carries only the source's path and view start, to describe the source to the
  // store.
  VolumeRecord source;
  source.device_path = source_path;
  source.view_start = view_start;
  store.LoadVolumes(std::move(kept), source, true, {}, EmptyDirs::kKeep);
}

}  // namespace trovium
