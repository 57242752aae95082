/*
 * Holds the process-wide recovery job. A mutex-guarded block keeps the current source, the
 * deep-scan settings and a flag saying whether settings were stored; the recovery mode sits apart
 * in an atomic. The setters and getters copy values in and out under the lock. PrepareScanSettings
 * runs at the start of a scan: with no stored block it installs the defaults for the source and
 * mode, otherwise it fits the stored block to the current source and mode.
 */
#include "scan/job_state.h"

#include <atomic>
#include <mutex>

namespace trovium {

namespace {

struct JobState {
  std::mutex lock;
  VolumeRecord source;
  ScanSettings settings;
  bool filled = false;
};

// A function-local static is built on the first call, and C++ makes that first construction
// thread-safe; every accessor shares this one instance.
JobState& State() {
  static JobState state;
  return state;
}

std::atomic<int32_t> g_mode{kModeAll};

}  // namespace

std::string RecoveryModeName(int32_t mode) {
  switch (mode) {
    case kModeAll: return "Recovery all file";
    case kModeDeleted: return "Recovery del file";
    case kModePartition: return "Recovery part file";
    case kModeUsb: return "Recovery usb file";
    case kModeRecycle: return "Recovery recycle file";
    case kModeDisk: return "Recovery disk file";
    default: return "";
  }
}

ScanSettings DefaultScanSettings(const VolumeRecord& source, int32_t mode) {
  return DefaultScanSettings(ScanSourceOf(source), mode);
}

ScanSettings DefaultScanSettings(const ScanSource& source, int32_t mode) {
  ScanSettings s;
  s.ScanRangeStart = source.location.start_lba;
  s.ScanRangeCount = source.location.sector_count;
  s.PriorityStart = source.location.start_lba;
  s.PrioritySize = 0;
  // In a free-space mode carved files are aligned and "show all found files" is locked off:
  // kOptionLocked has bit 0 clear, so OptionOn reads it as off.
  if (IsFreeSpaceMode(mode)) {
    s.AlignCarvedFiles = kOptionOn;
    s.ShowAllFoundFiles = kOptionLocked;
  }
  return s;
}

void SetRecoveryMode(int32_t mode) { g_mode.store(mode); }
int32_t GetRecoveryMode() { return g_mode.load(); }

void SetCurrentSource(const VolumeRecord& source) {
  JobState& st = State();
  std::lock_guard<std::mutex> hold(st.lock);
  st.source = source;
  // The file records are dropped and their capacity freed, so GetCurrentSource hands out the
  // source without them.
  st.source.files.clear();
  st.source.files.shrink_to_fit();
}

VolumeRecord GetCurrentSource() {
  JobState& st = State();
  std::lock_guard<std::mutex> hold(st.lock);
  return st.source;
}

void SetScanSettings(const ScanSettings& settings) {
  JobState& st = State();
  std::lock_guard<std::mutex> hold(st.lock);
  st.settings = settings;
  // A stored block counts as filled: the next scan keeps it.
  st.filled = true;
}

ScanSettings GetScanSettings() {
  JobState& st = State();
  std::lock_guard<std::mutex> hold(st.lock);
  return st.settings;
}

bool ScanSettingsFilled() {
  JobState& st = State();
  std::lock_guard<std::mutex> hold(st.lock);
  return st.filled;
}

void PrepareScanSettings() {
  JobState& st = State();
  std::lock_guard<std::mutex> hold(st.lock);
  const VolumeRecord& src = st.source;
  if (!st.filled) {
    // The defaults for this source and the current mode; marking them filled makes later scans
    // keep and adjust this block.
    st.settings = DefaultScanSettings(src, g_mode.load());
    st.filled = true;
    return;
  }
  ScanSettings& s = st.settings;
  s.ScanRangeStart = src.start_lba;
  s.ScanRangeCount = src.sector_count;
  // Compared without overflow: a priority range from an earlier, larger
  // source must not wrap into the new one.
  const bool inside = s.PriorityStart >= src.start_lba && s.PrioritySize <= src.sector_count &&
                      s.PriorityStart - src.start_lba <= src.sector_count - s.PrioritySize;
  // Example: a source starting at 1000 with 500 sectors and a kept priority range at 1400 of 200
  // sectors gives 400 <= 300, which is false, so the range is reset to an empty one at 1000.
  if (!inside) {
    s.PriorityStart = src.start_lba;
    s.PrioritySize = 0;
  }
  // The block kept from an earlier scan may come from another mode: the lock
  // follows the mode of this scan.
  if (IsFreeSpaceMode(g_mode.load())) {
    s.ShowAllFoundFiles = kOptionLocked;
  } else if (s.ShowAllFoundFiles == kOptionLocked) {
    // A lock left from an earlier free-space scan becomes plain on again.
    s.ShowAllFoundFiles = kOptionOn;
  }
}

void ResetJobStateForTesting() {
  JobState& st = State();
  std::lock_guard<std::mutex> hold(st.lock);
  st.source = VolumeRecord{};
  st.settings = ScanSettings{};
  st.filled = false;
  // The mode also returns to kModeAll, so a test starts from a fully fresh job.
  g_mode.store(kModeAll);
}

}  // namespace trovium
