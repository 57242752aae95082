// Which volumes the post-scan processing keeps: those of enabled kinds inside
// the scanned volume, and, when there are many, those with files worth showing.

#include <algorithm>

#include "io/recovery_mode.h"
#include "rebuild/post_scan_steps.h"

namespace trovium {
namespace {

// Scans starting at or below this LBA count as starting at 0. For example, with scanned_start
// 0x100000, a volume at LBA 2048 is still in scope.
constexpr uint64_t kStartCountsAsZero = 0x400000;
constexpr size_t kPruneFromVolumes = 9;
constexpr uint64_t kWeakFileCount = 2;

}  // namespace

bool VolumeInScope(const VolumeRecord& v, const ScanSettings& settings, uint64_t scanned_start,
                   uint64_t scanned_sectors) {
  switch (v.fs_kind) {
    case kFsNtfs:
      if (!OptionOn(settings.AnalyseNtfs)) return false;
      break;
    case kFsFat16:
    case kFsFat32:
      if (!OptionOn(settings.AnalyseFat)) return false;
      break;
    case kFsExfat:
      if (!OptionOn(settings.AnalyseExfat)) return false;
      break;
    default:
      break;
  }
  // With scanned_sectors 0, the range is the single LBA scanned_start.
  const uint64_t last = scanned_sectors == 0 ? scanned_start : scanned_start + scanned_sectors - 1;
  const uint64_t first = scanned_start <= kStartCountsAsZero ? 0 : scanned_start;
  return v.start_lba >= first && v.start_lba <= last;
}

uint64_t QualifyingFiles(const VolumeRecord& v, int32_t mode) {
  uint64_t n = 0;
  // Records 0 and 1 are skipped, and the walk stops at file_count or the vector's size, whichever
  // is lower.
  for (uint32_t i = 2; i < v.file_count && i < v.files.size(); ++i) {
    const FileRecord* r = GetRecord(v, i);
    if (r == nullptr || r->is_dir() || r->name.empty() || r->name[0] == '$') continue;
    // In the deleted mode only deleted files count; in every other mode only live ones count.
    if (r->is_deleted() == (mode == kModeDeleted)) ++n;
  }
  return n;
}

size_t PruneWeakVolumes(std::vector<VolumeRecord>& volumes, int32_t mode) {
  // Fewer than nine volumes are all kept. From nine on, each volume with two or fewer qualifying
  // files is dropped, and the number removed is returned.
  if (volumes.size() < kPruneFromVolumes) return 0;
  const size_t before = volumes.size();
  std::erase_if(volumes, [mode](const VolumeRecord& v) { return QualifyingFiles(v, mode) <= kWeakFileCount; });
  return before - volumes.size();
}

}  // namespace trovium
