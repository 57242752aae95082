/*
 * Keeps the check marks of a volume's results tree consistent: a record can be checked, unchecked
 * or partly checked. Only visible records count, meaning valid ones that also carry the filter
 * pass flag while the filter is active. Changes spread down through visible descendants and are
 * then recomputed upward from children, deepest first. Each walk is bounded by seen-flags or step
 * limits so that a damaged parent or child chain cannot loop.
 */
#include "store/check_state.h"

#include <algorithm>
#include <vector>

namespace trovium {

bool IsVisibleRecord(const VolumeRecord& v, uint32_t index, bool filter_active) {
  const FileRecord* r = GetRecord(v, index);
  return r && (!filter_active || (r->flags & kFlagFilterPass));
}

namespace {

// This is an iterative depth-first walk. An invisible record is neither visited nor descended
// into, so a hidden subtree keeps its marks, and the root index is never pushed as a child.
template <class Visit>
void WalkVisibleBelow(const VolumeRecord& v, uint32_t index, bool filter_active, Visit visit) {
  std::vector<uint8_t> seen(v.file_count, 0);
  std::vector<uint32_t> stack{index};
  while (!stack.empty()) {
    const uint32_t at = stack.back();
    stack.pop_back();
    if (at >= seen.size() || seen[at] || !IsVisibleRecord(v, at, filter_active)) continue;
    seen[at] = 1;
    visit(at);
    for (uint32_t c : v.files[at].children)
      if (c != kRootIndex) stack.push_back(c);
  }
}

// Any partly checked child decides at once. A mix of checked and unchecked gives partly checked,
// and a directory with no visible children comes out unchecked.
uint16_t CombinedCheck(const VolumeRecord& v, const FileRecord& dir, bool filter_active) {
  bool any_checked = false, any_unchecked = false;
  for (uint32_t c : dir.children) {
    if (c == kRootIndex || !IsVisibleRecord(v, c, filter_active)) continue;
    const uint16_t s = v.files[c].check();
    if (s == kPartlyChecked) return kPartlyChecked;
    (s == kChecked ? any_checked : any_unchecked) = true;
  }
  if (any_checked && any_unchecked) return kPartlyChecked;
  return any_checked ? kChecked : kUnchecked;
}

}  // namespace

bool ToggleCheck(VolumeRecord& v, uint32_t index, bool filter_active) {
  if (!IsVisibleRecord(v, index, filter_active)) return false;
  // A partly checked record becomes checked.
  const uint16_t value = v.files[index].check() == kChecked ? kUnchecked : kChecked;
  WalkVisibleBelow(v, index, filter_active, [&](uint32_t at) { v.files[at].set_check(value); });

  uint32_t child = index;
  for (uint32_t steps = 0; child != kRootIndex && steps < v.file_count; ++steps) {
    const uint32_t at = v.files[child].parent;
    if (!IsVisibleRecord(v, at, filter_active)) break;
    FileRecord& a = v.files[at];
    const uint16_t now = CombinedCheck(v, a, filter_active);
    // Once an ancestor's mark does not change, those above it cannot change either, so the walk
    // ends there.
    if (now == a.check()) break;
    a.set_check(now);
    child = at;
  }
  return true;
}

bool SetFileChecks(VolumeRecord& v, const std::vector<uint32_t>& files, bool checked, bool filter_active) {
  const uint16_t value = checked ? kChecked : kUnchecked;
  std::vector<uint8_t> seen(v.files.size(), 0);
  // Ancestors with their depth below the root (its own depth unknown yet).
  std::vector<std::pair<uint32_t, uint32_t>> ancestors;
  bool any = false;
  for (uint32_t f : files) {
    if (!IsVisibleRecord(v, f, filter_active) || v.files[f].is_dir()) continue;
    v.files[f].set_check(value);
    any = true;
    uint32_t at = v.files[f].parent;
    // The walk stops at an ancestor already collected, since its own ancestors were collected with
    // it.
    for (uint32_t steps = 0; steps < v.file_count && at < seen.size() && !seen[at]; ++steps) {
      if (!IsVisibleRecord(v, at, filter_active)) break;
      seen[at] = 1;
      ancestors.emplace_back(at, 0);
      if (at == kRootIndex) break;
      at = v.files[at].parent;
    }
  }
  // Depth by walking up to the root: bounded, so a damaged chain cannot loop.
  for (auto& [index, depth] : ancestors) {
    uint32_t at = index;
    for (uint32_t steps = 0; at != kRootIndex && steps < v.file_count && GetRecord(v, at); ++steps) {
      at = v.files[at].parent;
      ++depth;
    }
  }
  // Sorting by falling depth recomputes children before their parents. For a file in root/a/b the
  // order is b (depth 2), then a (1), then the root (0).
  std::stable_sort(ancestors.begin(), ancestors.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [index, depth] : ancestors) {
    (void)depth;
    FileRecord& dir = v.files[index];
    dir.set_check(CombinedCheck(v, dir, filter_active));
  }
  return any;
}

void NormaliseChecks(VolumeRecord& v, uint32_t index, bool filter_active) {
  if (!IsVisibleRecord(v, index, filter_active)) return;
  struct Frame {
    uint32_t index;
    size_t next = 0;
  };
  std::vector<uint8_t> seen(v.files.size(), 0);  // each record once: a damaged tree cannot loop
  std::vector<Frame> stack{{index}};
  seen[index] = 1;
  while (!stack.empty()) {
    // Each frame visits its children one at a time. The directory itself is recomputed only after
    // every descendant frame has been popped, which gives the deepest-first order.
    Frame& f = stack.back();
    FileRecord& r = v.files[f.index];
    if (f.next < r.children.size()) {
      const uint32_t c = r.children[f.next++];
      // Only children that have children of their own get a frame; files keep their marks.
      if (c < seen.size() && !seen[c] && c != kRootIndex && IsVisibleRecord(v, c, filter_active) &&
          !v.files[c].children.empty()) {
        seen[c] = 1;
        stack.push_back({c});
      }
      continue;
    }
    bool any_visible = false;
    for (uint32_t c : r.children) any_visible |= c != kRootIndex && IsVisibleRecord(v, c, filter_active);
    // A directory without visible children keeps its mark instead of becoming unchecked.
    if (any_visible) r.set_check(CombinedCheck(v, r, filter_active));
    stack.pop_back();
  }
}

FileTotals TotalsBelow(const VolumeRecord& v, uint32_t index, bool filter_active, bool checked_only) {
  FileTotals t;
  WalkVisibleBelow(v, index, filter_active, [&](uint32_t at) {
    const FileRecord& r = v.files[at];
    // Directories add nothing, so a file given as the start counts only itself.
    if (r.is_dir() || (checked_only && r.check() != kChecked)) return;
    ++t.files;
    t.bytes += r.size;
  });
  return t;
}

}  // namespace trovium
