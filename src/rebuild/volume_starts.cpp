// Starts of the volumes already made during one scan, so that a volume found
// twice (mounted, and again from its boot sector) is made once.

#include <algorithm>
#include <mutex>
#include <vector>

#include "rebuild/post_scan.h"

namespace trovium {
namespace {

std::mutex& StartsLock() {
  static std::mutex lock;
  return lock;
}

std::vector<uint64_t>& Starts() {
  static std::vector<uint64_t> starts;
  return starts;
}

}  // namespace

bool RegisterVolumeStart(uint64_t lba) {
  std::lock_guard<std::mutex> hold(StartsLock());
  std::vector<uint64_t>& starts = Starts();
  if (std::find(starts.begin(), starts.end(), lba) != starts.end()) return true;
  starts.push_back(lba);
  return false;
}

void ClearKnownVolumeStarts() {
  std::lock_guard<std::mutex> hold(StartsLock());
  Starts().clear();
}

}  // namespace trovium
