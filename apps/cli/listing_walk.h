#pragma once
// The walk of a volume's tree that `ls`, `scan` and their JSON share: depth
// first from the root, children in their order, each row handed on as it is
// reached.

#include <cstdint>
#include <functional>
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
// MarkPathSelection), records outside the selection are passed over. With
// `order`, each folder's children are put in its order first.
using ChildOrder = std::function<void(std::vector<uint32_t>& children)>;
template <typename Visit>
void Walk(const VolumeRecord& v, const std::vector<uint8_t>* marks, Visit&& visit, const ChildOrder& order = {}) {
  std::vector<uint8_t> seen(v.file_count, 0);
  std::vector<Row> stack;
  std::vector<uint32_t> sorted;
  auto push_children = [&](const FileRecord& dir, const std::string& prefix, int depth) {
    const std::vector<uint32_t>* children = &dir.children;
    if (order) {
      sorted = dir.children;
      order(sorted);
      children = &sorted;
    }
    for (auto it = children->rbegin(); it != children->rend(); ++it) {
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
// With `filtered`, only files the store's filter passed (kFlagFilterPass)
// stay, and the folders leading to them.
inline std::vector<uint8_t> ShownRecords(const VolumeRecord& v, const std::vector<PathGlob>& globs,
                                         bool filtered = false) {
  std::vector<uint8_t> marks = globs.empty() ? std::vector<uint8_t>() : MarkPathSelection(v, globs);
  if (!filtered) return marks;
  if (marks.empty()) marks.assign(v.files.size(), kPathSelected);
  std::vector<uint8_t> kept(v.files.size(), kPathOutside);
  for (uint32_t i = 0; i < v.file_count && i < v.files.size(); ++i) {
    const FileRecord* r = GetRecord(v, i);
    if (!r || r->is_dir() || marks[i] == kPathOutside || !(r->flags & kFlagFilterPass)) continue;
    kept[i] = marks[i];
    // Up to the root, or to a folder an earlier file already kept; bounded
    // against a damaged parent chain.
    uint32_t at = r->parent;
    for (uint32_t steps = 0; steps < v.file_count && at < kept.size() && kept[at] == kPathOutside; ++steps) {
      const FileRecord* d = GetRecord(v, at);
      if (!d) break;
      kept[at] = marks[at] == kPathSelected ? kPathSelected : kPathOnTheWay;
      if (at == kRootIndex) break;
      at = d->parent;
    }
  }
  return kept;
}

}  // namespace trovium::cli
