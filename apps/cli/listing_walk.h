#pragma once
// The walk of a volume's tree that `ls`, `scan` and their JSON share: depth
// first from the root, children in their order, each row handed on as it is
// reached.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "path_selection.h"
#include "store/volume_record.h"

namespace trovium::cli {

struct Row {
  const FileRecord* record;
  std::string path;
  int depth;
};

// Depth-first from the root, children in their order, each row handed to
// `visit` as it is reached: nothing but the pending siblings is held, so the
// listing of a million files takes the memory of one path. Each record once,
// so a damaged tree cannot make the walk loop. With `marks` (of
// MarkPathSelection), records outside the selection are passed over.
template <typename Visit>
void Walk(const VolumeRecord& v, const std::vector<uint8_t>* marks, Visit&& visit) {
  std::vector<uint8_t> seen(v.file_count, 0);
  std::vector<Row> stack;
  auto push_children = [&](const FileRecord& dir, const std::string& prefix, int depth) {
    for (auto it = dir.children.rbegin(); it != dir.children.rend(); ++it) {
      const FileRecord* c = GetRecord(v, *it);
      if (!c || *it == kRootIndex || seen[*it]) continue;
      seen[*it] = 1;
      if (marks && (*marks)[*it] == kPathOutside) continue;
      stack.push_back(Row{c, prefix + c->name, depth});
    }
  };
  const FileRecord* root = GetRecord(v, kRootIndex);
  if (!root) return;
  seen[kRootIndex] = 1;
  push_children(*root, "", 0);
  while (!stack.empty()) {
    Row row = std::move(stack.back());
    stack.pop_back();
    visit(row);
    if (row.record->is_dir()) push_children(*row.record, row.path + "/", row.depth + 1);
  }
}

// The marks of --path for a volume; none without it (everything is shown).
inline std::vector<uint8_t> ShownRecords(const VolumeRecord& v, const std::vector<PathGlob>& globs) {
  return globs.empty() ? std::vector<uint8_t>() : MarkPathSelection(v, globs);
}

}  // namespace trovium::cli
