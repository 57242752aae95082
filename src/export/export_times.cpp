#include "export/export_times.h"

#include "platform/output_file.h"

namespace trovium {
namespace {

void ApplyTimes(const std::string& path, PackedTime atime, PackedTime mtime) {
  if (atime == 0 && mtime == 0) return;
  // Failure is ignored on purpose: a file with the output's own times is still recovered.
  (void)platform::SetOutputTimes(path, PackedToUnix(atime), PackedToUnix(mtime));
}

}  // namespace

void ApplyRecordTimes(const std::string& path, const FileRecord& r) { ApplyTimes(path, r.atime, r.mtime); }

void FolderTimes::Made(uint32_t depth, const std::string& path, const FileRecord& r) {
  Reached(depth);  // a folder made at this depth follows whatever stood there before
  if (r.atime == 0 && r.mtime == 0) return;
  pending_.push_back({depth, path, r.atime, r.mtime});
}

void FolderTimes::Reached(uint32_t depth) {
  while (!pending_.empty() && pending_.back().depth >= depth) {
    ApplyTimes(pending_.back().path, pending_.back().atime, pending_.back().mtime);
    pending_.pop_back();
  }
}

}  // namespace trovium
