/*
 * Answers the results browser's questions about an entry, whether it is a record of a real volume
 * or a node of a classification view. Each function first tests the view bit of the address. A
 * real address goes straight to the store's volume readers. For a view address the bit is masked
 * off, the node is read under ReadView, and a file node is followed to its real record through
 * volume_ref and record_ref. A view's check state is not stored on its nodes; it is gathered from
 * the real files below them, and a toggle writes back through SetFileChecks one volume at a time.
 */
#include "app/browse_rows.h"

#include <algorithm>

#include "app/list_text.h"

namespace trovium::app {

namespace {

// Copies only the shown fields, never the children. check is the record's own state; ReadRow
// replaces it afterwards for view directories.
void CopyFields(const FileRecord& r, RowInfo& out) {
  out.valid = true;
  out.name = r.name;
  out.size = r.size;
  out.ctime = r.ctime;
  out.mtime = r.mtime;
  out.is_dir = r.is_dir();
  out.files = r.subtree_file_count;
  out.check = r.check();
}

// A copy of a view node taken out of ReadView's callback, so the caller can use it after the view
// is released. valid stays false when the node index does not exist.
struct NodeRef {
  bool valid = false;
  uint32_t volume = 0;
  uint32_t record = 0;
  uint32_t parent = 0;
  std::vector<uint32_t> children;
};

// The children vector is copied only when asked for; ReadRow needs just the record reference.
NodeRef ReadNode(const FoundFileStore& store, uint32_t view_address, uint32_t node, bool with_children) {
  NodeRef out;
  // The view index is the address without its view bit; for example, kViewAddressBit | 3 reads
  // view 3.
  store.ReadView(view_address & ~kViewAddressBit, [&](const ClassView& view) {
    if (const ViewNode* n = GetViewNode(view, node)) {
      out.valid = true;
      out.volume = n->volume_ref;
      out.record = n->record_ref;
      out.parent = n->parent;
      if (with_children) out.children = n->children;
    }
  });
  return out;
}

}  // namespace

// For a real address, volume and record are the address and index themselves. For a view they are
// replaced by the node's reference, and a missing node returns an invalid row with real_volume and
// real_record left at 0.
RowInfo ReadRow(const FoundFileStore& store, uint32_t address, uint32_t index) {
  RowInfo out;
  uint32_t volume = address;
  uint32_t record = index;
  if (IsViewAddress(address)) {
    const NodeRef n = ReadNode(store, address, index, false);
    if (!n.valid) return out;
    volume = n.volume;
    record = n.record;
  }
  store.ReadVolume(volume, [&](const VolumeRecord& v) {
    if (const FileRecord* r = GetRecord(v, record)) CopyFields(*r, out);
  });
  // Filled whether or not the record exists; valid tells the two cases apart.
  out.real_volume = volume;
  out.real_record = record;
  // A view node whose reference lies below kFoundVolumeIndex points at a template directory rather
  // than a found file. Its check box is therefore gathered from the real files below it instead of
  // being taken from the template record.
  if (out.valid && IsViewAddress(address) && volume < kFoundVolumeIndex) out.check = ViewCheckState(store, address, index);
  return out;
}

// Real entries are answered by the store. For a view, children whose node is missing and any child
// equal to kRootIndex are skipped, so the root is never listed as a child.
std::vector<uint32_t> ListChildren(const FoundFileStore& store, uint32_t address, uint32_t index,
                                   bool with_children_only) {
  if (!IsViewAddress(address)) return store.Children(address, index, with_children_only);
  std::vector<uint32_t> out;
  store.ReadView(address & ~kViewAddressBit, [&](const ClassView& view) {
    const ViewNode* n = GetViewNode(view, index);
    if (!n) return;
    for (uint32_t c : n->children) {
      const ViewNode* child = GetViewNode(view, c);
      if (!child || c == kRootIndex) continue;
      if (with_children_only && child->children.empty()) continue;
      out.push_back(c);
    }
  });
  return out;
}

// Counts the raw children vector, so root links, missing nodes and filtered-out records are all
// included, unlike in ListChildren.
uint64_t ChildCount(const FoundFileStore& store, uint32_t address, uint32_t index) {
  uint64_t n = 0;
  if (IsViewAddress(address)) {
    store.ReadView(address & ~kViewAddressBit, [&](const ClassView& view) {
      if (const ViewNode* node = GetViewNode(view, index)) n = node->children.size();
    });
  } else {
    store.ReadVolume(address, [&](const VolumeRecord& v) {
      if (const FileRecord* r = GetRecord(v, index)) n = r->children.size();
    });
  }
  return n;
}

// For a real volume the store's filter mode applies: under kFilterResults only records that
// IsVisibleRecord accepts are counted. A child counts when its own children list is not empty. The
// return inside a lambda leaves only the callback, so any carries the answer out.
bool HasDirChild(const FoundFileStore& store, uint32_t address, uint32_t index) {
  if (!IsViewAddress(address)) {
    bool any = false;
    const bool filter = store.FilterMode() == kFilterResults;
    store.ReadVolume(address, [&](const VolumeRecord& v) {
      const FileRecord* r = GetRecord(v, index);
      if (!r) return;
      for (uint32_t c : r->children)
        if (c != kRootIndex && IsVisibleRecord(v, c, filter) && !v.files[c].children.empty()) {
          any = true;
          return;
        }
    });
    return any;
  }
  bool any = false;
  store.ReadView(address & ~kViewAddressBit, [&](const ClassView& view) {
    const ViewNode* n = GetViewNode(view, index);
    if (!n) return;
    for (uint32_t c : n->children) {
      const ViewNode* child = GetViewNode(view, c);
      if (child && c != kRootIndex && !child->children.empty()) {
        any = true;
        return;
      }
    }
  });
  return any;
}

// Both branches give the root first and index last; for example, node 7 under node 4 under the
// root gives {kRootIndex, 4, 7}.
std::vector<uint32_t> EntryPath(const FoundFileStore& store, uint32_t address, uint32_t index) {
  std::vector<uint32_t> path;
  if (!IsViewAddress(address)) {
    path = store.PathToRoot(address, index);
    // PathToRoot gives the record first; the tree wants the root first.
    std::reverse(path.begin(), path.end());
    return path;
  }
  store.ReadView(address & ~kViewAddressBit, [&](const ClassView& view) {
    uint32_t at = index;
    // At most 64 steps are taken, so a parent chain that never reaches kRootIndex ends after 64
    // entries, without the root, instead of looping. A missing node anywhere along the chain
    // empties the whole path.
    for (uint32_t guard = 0; guard < 64; ++guard) {
      const ViewNode* n = GetViewNode(view, at);
      if (!n) {
        path.clear();
        return;
      }
      path.push_back(at);
      if (at == kRootIndex) break;
      at = n->parent;
    }
  });
  std::reverse(path.begin(), path.end());
  return path;
}

// Walks the subtree depth-first with an explicit stack. It returns only nodes that refer to found
// volumes (kFoundVolumeIndex or above); template directory nodes are passed through but not
// returned. A file node gives just its own reference. Root links and self links are never pushed,
// and the pairs come back unsorted.
std::vector<std::pair<uint32_t, uint32_t>> ViewFileRefs(const FoundFileStore& store, uint32_t view_address,
                                                        uint32_t node) {
  std::vector<std::pair<uint32_t, uint32_t>> refs;
  store.ReadView(view_address & ~kViewAddressBit, [&](const ClassView& view) {
    std::vector<uint32_t> stack{node};
    while (!stack.empty()) {
      const uint32_t at = stack.back();
      stack.pop_back();
      const ViewNode* n = GetViewNode(view, at);
      if (!n) continue;
      if (n->volume_ref >= kFoundVolumeIndex) refs.emplace_back(n->volume_ref, n->record_ref);
      for (uint32_t c : n->children)
        if (c != kRootIndex && c != at) stack.push_back(c);
    }
  });
  return refs;
}

// Refs are sorted so each volume is read once, under a single ReadVolume. Records the current
// filter hides are neither counted nor checked. Example: 3 visible files with 1 checked gives
// kPartlyChecked. No checked file gives kUnchecked, and so do no visible files at all.
uint16_t ViewCheckState(const FoundFileStore& store, uint32_t view_address, uint32_t node) {
  std::vector<std::pair<uint32_t, uint32_t>> refs = ViewFileRefs(store, view_address, node);
  std::sort(refs.begin(), refs.end());
  const bool filter = store.FilterMode() == kFilterResults;
  size_t checked = 0, counted = 0;
  for (size_t k = 0; k < refs.size();) {
    const uint32_t volume = refs[k].first;
    size_t end = k;
    while (end < refs.size() && refs[end].first == volume) ++end;
    store.ReadVolume(volume, [&](const VolumeRecord& v) {
      for (size_t j = k; j < end; ++j) {
        if (!IsVisibleRecord(v, refs[j].second, filter)) continue;
        ++counted;
        // Any state other than kUnchecked counts as checked.
        checked += v.files[refs[j].second].check() != kUnchecked;
      }
    });
    k = end;
  }
  if (checked == 0) return kUnchecked;
  return checked == counted ? kChecked : kPartlyChecked;
}

// A view node with no found files below it returns false at once. Otherwise the direction comes
// from the gathered state: anything short of fully checked becomes checked, and fully checked
// becomes unchecked. The refs passed on are not filtered by visibility here.
bool ToggleEntry(FoundFileStore& store, uint32_t address, uint32_t index) {
  if (!IsViewAddress(address)) return store.ToggleCheck(address, index);
  std::vector<std::pair<uint32_t, uint32_t>> refs = ViewFileRefs(store, address, index);
  if (refs.empty()) return false;
  const bool check = ViewCheckState(store, address, index) != kChecked;
  // One change per real volume: its files set, their folders recomputed once.
  std::sort(refs.begin(), refs.end());
  bool changed = false;
  for (size_t k = 0; k < refs.size();) {
    const uint32_t volume = refs[k].first;
    std::vector<uint32_t> records;
    // The inner loop advances k itself, so the outer loop needs no increment.
    for (; k < refs.size() && refs[k].first == volume; ++k) records.push_back(refs[k].second);
    // changed becomes true as soon as any volume reports a change.
    changed |= store.SetFileChecks(volume, records, check);
  }
  return changed;
}

}  // namespace trovium::app

namespace trovium::app {

// For a real address the volume is read once and the search stops at the first match. For a view,
// every entry is first mapped to its reference in one ReadView, then each distinct found volume is
// read once. Volumes are visited in numeric order, not entry order, so the earliest position found
// across volumes is kept.
int64_t FirstPictureEntry(const FoundFileStore& store, uint32_t address, const std::vector<uint32_t>& entries) {
  if (!IsViewAddress(address)) {
    int64_t found = -1;
    store.ReadVolume(address, [&](const VolumeRecord& v) {
      for (size_t k = 0; k < entries.size(); ++k) {
        const FileRecord* r = GetRecord(v, entries[k]);
        if (r && !r->is_dir() && IsPictureName(r->name)) {
          found = static_cast<int64_t>(k);
          return;
        }
      }
    });
    return found;
  }
  // A view: its file nodes refer to real records; read them a volume at a time.
  std::vector<std::pair<uint32_t, uint32_t>> refs(entries.size(), {UINT32_MAX, 0});
  store.ReadView(address & ~kViewAddressBit, [&](const ClassView& view) {
    for (size_t k = 0; k < entries.size(); ++k)
      if (const ViewNode* n = GetViewNode(view, entries[k])) refs[k] = {n->volume_ref, n->record_ref};
  });
  int64_t found = -1;
  std::vector<uint32_t> volumes;
  for (const auto& r : refs)
    if (r.first != UINT32_MAX && r.first >= kFoundVolumeIndex) volumes.push_back(r.first);
  std::sort(volumes.begin(), volumes.end());
  volumes.erase(std::unique(volumes.begin(), volumes.end()), volumes.end());
  for (uint32_t volume : volumes)
    store.ReadVolume(volume, [&](const VolumeRecord& v) {
      // The k < found bound lets a later volume replace the answer only with an earlier position.
      // For example, after volume A gives 5, volume B checks positions 0 to 4 only.
      for (size_t k = 0; k < refs.size() && (found < 0 || static_cast<int64_t>(k) < found); ++k) {
        if (refs[k].first != volume) continue;
        const FileRecord* r = GetRecord(v, refs[k].second);
        if (r && !r->is_dir() && IsPictureName(r->name)) found = static_cast<int64_t>(k);
      }
    });
  return found;
}

}  // namespace trovium::app
