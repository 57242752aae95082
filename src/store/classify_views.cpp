// Entering the files of a volume into the classification views, and counting them.

#include <algorithm>

#include "content/file_type_table.h"
#include "io/stop_flag.h"
#include "store/class_views.h"

namespace trovium {

namespace {

// Stop requests and progress are checked only when the record index is a multiple of this, so a
// caller sees them at 1879, 3758 and so on.
constexpr uint32_t kProgressStep = 1879;

// An unmade slot keeps index 0, which differs from its position, so reserved template slots count
// as unused until EnsureDir fills them. Index 0 is never in use.
bool InUse(const ClassView& view, uint32_t index) {
  return index < view.node_count && index < view.nodes.size() && view.nodes[index].index == index && index != 0;
}

// The directory node `index` below `parent` (made on first use); false when
// the view cannot hold it.
bool EnsureDir(ClassView& view, uint32_t kind, uint32_t index, uint32_t parent) {
  if (InUse(view, index)) return true;
  if (!InUse(view, parent) || index >= view.nodes.size()) return false;
  ViewNode& n = view.nodes[index];
  n.index = index;
  n.parent = parent;
  n.volume_ref = kind;
  n.record_ref = index;
  view.nodes[parent].children.push_back(index);
  return true;
}

// File nodes go at node_count, past the reserved range. When the array is full GrowViewNodes is
// asked for room; if that fails, the view is marked full and the file is left out.
bool AppendFile(ClassView& view, uint32_t dir, uint32_t address, uint32_t record) {
  if (view.node_count >= view.nodes.size() && !GrowViewNodes(view.nodes, view.node_count)) {
    view.full = true;
    return false;
  }
  const uint32_t at = view.node_count++;
  ViewNode& n = view.nodes[at];
  n = ViewNode{};
  n.index = at;
  n.parent = dir;
  n.volume_ref = address;
  n.record_ref = record;
  view.nodes[dir].children.push_back(at);
  return true;
}

// Example: 2000-03-15 gives day 2760 + (20*12 + 2)*31 + 14 = 10276, month 2040 + 7516/31 = 2282
// and year 1980 + 242/12 = 2000, so the year node's index is the year itself. A date without a day
// index is skipped.
void ClassifyByDay(ClassView& view, ViewKind kind, PackedTime t, uint32_t address, uint32_t record) {
  const std::optional<uint32_t> day = DayIndex(t);
  if (!day) return;
  const uint32_t month = MonthOfDay(*day);
  const uint32_t year = YearOfMonth(month);
  if (EnsureDir(view, kind, year, kRootIndex) && EnsureDir(view, kind, month, year) &&
      EnsureDir(view, kind, *day, month))
    AppendFile(view, *day, address, record);
}

}  // namespace

// node_count starts at the reserved size, so every template index already counts as below it. Only
// the root is made, and it is its own parent.
ClassView NewClassView(ViewKind kind) {
  ClassView view;
  view.node_count = kind == kViewByType ? kTypeViewReserved : kTimeViewReserved;
  view.nodes.resize(view.node_count);
  ViewNode& root = view.nodes[kRootIndex];
  root.index = kRootIndex;
  root.parent = kRootIndex;
  root.volume_ref = kind;
  root.record_ref = kRootIndex;
  return view;
}

const ViewNode* GetViewNode(const ClassView& view, uint32_t index) {
  return InUse(view, index) ? &view.nodes[index] : nullptr;
}

bool ClassifyVolume(std::array<ClassView, kViewKinds>& views, const VolumeRecord& v, uint32_t address,
                    const std::atomic<int>* scan_state, const ClassifyProgressFn& progress) {
  // These volumes return as done without being recorded in the views' volume lists.
  if (v.fs_kind == kFsFound || v.fs_kind == kFsVirtual) return true;  // found files keep their own volume
  for (const ClassView& view : views)
    if (std::find(view.volumes.begin(), view.volumes.end(), address) != view.volumes.end()) return true;
  // The address is recorded before its files are walked, so a call stopped partway still counts
  // the volume as entered.
  for (ClassView& view : views) view.volumes.push_back(address);
  const FileTypeTable& types = build_file_type_table();
  for (uint32_t i = kLostIndex; i < v.file_count; ++i) {
    if (i % kProgressStep == 0) {
      if (StopRequested(scan_state)) return false;
      if (progress) progress(i, v.file_count);
    }
    const FileRecord* r = GetRecord(v, i);
    if (!r || r->is_dir()) continue;
    const uint32_t code = r->type_code;
    // A code inside the range whose table row carries another code has no type folder and is left
    // out of the type view only.
    if (code >= kFirstFileTypeCode && code <= kLastFileTypeCode && types.rows[code].code == code) {
      const uint32_t category = types.rows[code].category;
      ClassView& view = views[kViewByType];
      if (EnsureDir(view, kViewByType, category, kRootIndex) && EnsureDir(view, kViewByType, code, category))
        AppendFile(view, code, address, i);
    }
    // The two time views are filled independently of the type view, so a file without a known type
    // can still appear by date.
    ClassifyByDay(views[kViewByCtime], kViewByCtime, r->ctime, address, i);
    ClassifyByDay(views[kViewByMtime], kViewByMtime, r->mtime, address, i);
  }
  return true;
}

// The first pass walks breadth-first from the root, adds directory nodes to order and counts each
// file child toward its directory. The reverse pass sees children before parents, so each count is
// final before it is added upward. Example: a month with days of 3 and 2 files ends at 5.
uint32_t RecountView(ClassView& view, VolumeRecord& template_volume) {
  // Each node once, parents first; a node is counted only under the parent it names.
  std::vector<uint32_t> order;  // directory nodes, parents before children
  std::vector<uint32_t> count(view.node_count, 0);
  if (!InUse(view, kRootIndex)) return 0;
  order.push_back(kRootIndex);
  for (size_t k = 0; k < order.size(); ++k)
    for (uint32_t c : view.nodes[order[k]].children)
      if (c != kRootIndex && InUse(view, c) && view.nodes[c].parent == order[k]) {
        // Directory nodes refer to a template (volume 0 to 2), file nodes to a real volume.
        if (view.nodes[c].volume_ref < kViewKinds)
          order.push_back(c);
        else
          count[order[k]] += 1;
      }
  for (size_t k = order.size(); k-- > 0;) {
    const uint32_t at = order[k];
    if (at != kRootIndex) count[view.nodes[at].parent] += count[at];
    // The count is written to the template record the node refers to; a node without such a record
    // keeps its count here only.
    if (FileRecord* t = GetRecord(template_volume, view.nodes[at].record_ref)) t->subtree_file_count = count[at];
  }
  view.shown_file_count = count[kRootIndex];
  return view.shown_file_count;
}

}  // namespace trovium
