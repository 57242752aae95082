/*
 * Marks which records of a volume a set of path globs selects, walking the file tree depth first
 * from the root with an explicit stack. Each entry carries the record's path, built from its
 * folders' names joined by '/', and whether a folder above it already matched. A selected record
 * then marks the folders it was reached through as on the way.
 */
#include "path_selection.h"

#include <string>

namespace trovium::cli {

std::vector<uint8_t> MarkPathSelection(const VolumeRecord& v, const std::vector<PathGlob>& globs) {
  struct Entry {
    uint32_t index;
    std::string path;
    bool taken;
  };
  std::vector<uint8_t> marks(v.files.size(), kPathOutside);
  std::vector<uint8_t> seen(v.files.size(), 0);
  std::vector<uint32_t> reached_from(v.files.size(), 0);  // the folder the walk came from; 0 for the root
  std::vector<Entry> stack;
  auto push_children = [&](const FileRecord& dir, uint32_t dir_index, const std::string& prefix, bool taken) {
    // Children are pushed in reverse so that the first child is popped first.
    for (auto it = dir.children.rbegin(); it != dir.children.rend(); ++it) {
      const FileRecord* c = GetRecord(v, *it);
      // seen lets each record in only once, so a child listed under two folders, or a cycle, is
      // walked once, from the folder that reached it first.
      if (!c || *it == kRootIndex || seen[*it]) continue;
      seen[*it] = 1;
      reached_from[*it] = dir_index;
      std::string path = prefix + c->name;
      // A matching folder passes taken to its whole subtree, with no further matching below it.
      const bool selected = taken || globs.empty() || AnyPathGlobMatches(globs, path);
      stack.push_back({*it, std::move(path), selected});
    }
  };
  const FileRecord* root = GetRecord(v, kRootIndex);
  if (!root) return marks;
  push_children(*root, 0, "", false);
  while (!stack.empty()) {
    Entry e = std::move(stack.back());
    stack.pop_back();
    if (e.taken) {
      marks[e.index] = kPathSelected;
      // Each folder is marked once: the climb stops at one already marked.
      for (uint32_t up = reached_from[e.index]; up != 0 && marks[up] == kPathOutside; up = reached_from[up])
        marks[up] = kPathOnTheWay;
    }
    const FileRecord& r = v.files[e.index];
    if (r.is_dir()) push_children(r, e.index, e.path + "/", e.taken);
  }
  return marks;
}

std::vector<PathGlob> CompilePathGlobs(const std::vector<std::string>& patterns, bool ignore_case) {
  std::vector<PathGlob> globs;
  globs.reserve(patterns.size());
  for (const std::string& p : patterns) globs.push_back(CompilePathGlob(p, ignore_case));
  return globs;
}

}  // namespace trovium::cli
