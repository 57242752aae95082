// The store's classification views, filter and sorting: the locking around
// the plain functions of class_views.h, file_filter.h and sort_keys.h.

#include <algorithm>

#include "store/store.h"

namespace trovium {

void FoundFileStore::SetViewMode(int32_t mode) {
  // The mode is stored before the message, so handlers that read FilterMode see the new value.
  filter_mode_.store(mode);
  // Negative modes are sign-extended through int64_t, so kFilterTrees (-2) arrives as
  // 0xFFFFFFFFFFFFFFFE.
  Notify(kMsgViewModeChanged, static_cast<uint64_t>(static_cast<int64_t>(mode)), 0);
}

bool FoundFileStore::ClassifyVolume(uint32_t address, const std::atomic<int>* scan_state,
                                    const ClassifyProgressFn& progress) {
  auto table = Snapshot();
  const Slot* slot = (address & kViewAddressBit) ? nullptr : Find(*table, address);
  // Only the found-files and real volumes are classified; view addresses and templates are
  // refused.
  if (!slot || address < kFoundVolumeIndex) return false;
  // Lock order: the volume, then the views, then the templates.
  std::shared_lock<std::shared_mutex> hold(slot->lock);
  std::array<std::unique_lock<std::shared_mutex>, kViewKinds> views;
  std::array<ClassView, kViewKinds> work;
  for (uint32_t k = 0; k < kViewKinds; ++k) {
    // The view locks are taken in index order after the volume's lock. Each view is moved out into
    // work, so the helper works on plain values.
    views[k] = std::unique_lock<std::shared_mutex>(table->views[k]->lock);
    work[k] = std::move(table->views[k]->view);
  }
  const bool done = trovium::ClassifyVolume(work, slot->volume, address, scan_state, progress);
  for (uint32_t k = 0; k < kViewKinds; ++k) {
    // Slots 0 to 2 are the templates of the same view kinds. Only a finished run recounts them and
    // copies the count into the view's header.
    Slot* tmpl = Find(*table, k);
    if (done && tmpl) {
      std::unique_lock<std::shared_mutex> t(tmpl->lock);
      RecountView(work[k], tmpl->volume);
      table->views[k]->volume.shown_file_count = work[k].shown_file_count;
    }
    // The work is moved back whether or not the run finished, so whatever the helper left in it
    // stays in the view.
    table->views[k]->view = std::move(work[k]);
  }
  return done;
}

std::pair<uint32_t, uint32_t> FoundFileStore::RealRecordOf(uint32_t address, uint32_t index) const {
  std::pair<uint32_t, uint32_t> out{address, index};
  // Real addresses are returned unchanged, and so are view nodes that are missing or that refer to
  // a template below kViewKinds.
  if ((address & kViewAddressBit) == 0) return out;
  ReadView(address & ~kViewAddressBit, [&](const ClassView& view) {
    const ViewNode* n = GetViewNode(view, index);
    // Category and date folders refer to the view's own template records.
    if (n && n->volume_ref >= kViewKinds) out = {n->volume_ref, n->record_ref};
  });
  return out;
}

std::vector<FoundFileStore::ViewFile> FoundFileStore::ViewFilesBelow(uint32_t address, uint32_t index) const {
  std::vector<ViewFile> files;
  if ((address & kViewAddressBit) == 0) return files;
  const uint32_t kind = address & ~kViewAddressBit;
  // The nodes first, under the view's lock; the folder names after it, from
  // the template volume (never a view's lock and a volume's at once).
  struct Pending {
    ViewFile file;
    std::vector<uint32_t> folder_records;
  };
  std::vector<Pending> pending;
  ReadView(kind, [&](const ClassView& view) {
    struct Entry {
      uint32_t node;
      std::vector<uint32_t> folders;
    };
    // A depth-first walk with an explicit stack. seen makes a node that is reached twice count
    // once.
    std::vector<Entry> stack{{index, {}}};
    std::vector<uint8_t> seen(view.nodes.size(), 0);
    while (!stack.empty()) {
      Entry e = std::move(stack.back());
      stack.pop_back();
      const ViewNode* n = GetViewNode(view, e.node);
      if (!n || e.node >= seen.size() || seen[e.node]) continue;
      seen[e.node] = 1;
      // A node that refers to a real volume is a file; it is collected with the template folders
      // above it and not walked further.
      if (n->volume_ref >= kViewKinds) {
        pending.push_back({{n->volume_ref, n->record_ref, {}}, e.folders});
        continue;
      }
      std::vector<uint32_t> below = e.folders;
      // The start node is not listed among its own files' folders.
      if (e.node != index) below.push_back(n->record_ref);
      // The children are pushed in reverse, so they pop in their stored order.
      for (auto c = n->children.rbegin(); c != n->children.rend(); ++c) stack.push_back({*c, below});
    }
  });
  files.reserve(pending.size());
  for (Pending& p : pending) {
    for (uint32_t t : p.folder_records) {
      // kind is also the template's slot address. A record it lacks gives an empty folder name.
      const std::optional<FileRecord> r = Record(kind, t);
      p.file.folders.push_back(r ? r->name : std::string());
    }
    files.push_back(std::move(p.file));
  }
  return files;
}

bool FoundFileStore::ApplyFilter(const FileFilter& filter) {
  auto table = Snapshot();
  bool any = false;
  const uint32_t count = table->count.load(std::memory_order_acquire);
  // Volumes are locked exclusively one at a time, from the found-files volume up to the count
  // loaded here. any records whether some volume passed.
  for (uint32_t i = kFoundVolumeIndex; i < count; ++i) {
    Slot* slot = Find(*table, i);
    if (!slot) continue;
    std::unique_lock<std::shared_mutex> hold(slot->lock);
    any |= trovium::ApplyFilter(slot->volume, filter);
  }
  return any;
}

void FoundFileStore::SortList(std::vector<uint32_t>& list, uint32_t address, SortKey key, bool ascending) const {
  auto table = Snapshot();
  const bool filter = FilterActive();
  if ((address & kViewAddressBit) == 0) {
    ReadVolume(address, [&](const VolumeRecord& v) {
      // A record indexed directly in a volume counts as present only when it is visible in the
      // current mode.
      trovium::SortList(list, key, ascending, [&](uint32_t i) -> const FileRecord* {
        return IsVisibleRecord(v, i, filter) ? &v.files[i] : nullptr;
      });
    });
    return;
  }
  // A view: the nodes' references first, then the records under the shared
  // locks of the volumes they lie in (never a view's lock and a volume's at once).
  const uint32_t kind = address & ~kViewAddressBit;
  struct Ref {
    uint32_t volume = UINT32_MAX;
    uint32_t record = 0;
  };
  // UINT32_MAX marks positions whose node is missing from the view; those resolve to nothing and
  // go last.
  std::vector<Ref> refs(list.size());
  if (!ReadView(kind, [&](const ClassView& view) {
        for (size_t k = 0; k < list.size(); ++k)
          if (const ViewNode* n = GetViewNode(view, list[k])) refs[k] = {n->volume_ref, n->record_ref};
      }))
    return;
  std::vector<uint32_t> volumes;
  for (const Ref& r : refs)
    if (r.volume != UINT32_MAX) volumes.push_back(r.volume);
  // Each distinct volume is locked once, in ascending order. Its sorted position is later found
  // again with lower_bound.
  std::sort(volumes.begin(), volumes.end());
  volumes.erase(std::unique(volumes.begin(), volumes.end()), volumes.end());
  std::vector<std::shared_lock<std::shared_mutex>> holds;
  std::vector<const VolumeRecord*> held(volumes.size(), nullptr);
  for (size_t k = 0; k < volumes.size(); ++k)
    if (const Slot* s = Find(*table, volumes[k])) {
      holds.emplace_back(s->lock);
      held[k] = &s->volume;
    }
  std::vector<uint32_t> positions(list.size());
  for (uint32_t k = 0; k < positions.size(); ++k) positions[k] = k;
  // The positions are sorted rather than the node numbers, because refs is indexed by position. A
  // list of 7, 9, 4 whose positions sort to 2, 0, 1 becomes 4, 7, 9.
  trovium::SortList(positions, key, ascending, [&](uint32_t k) -> const FileRecord* {
    const Ref& r = refs[k];
    const auto it = std::lower_bound(volumes.begin(), volumes.end(), r.volume);
    if (r.volume == UINT32_MAX || it == volumes.end() || *it != r.volume) return nullptr;
    const VolumeRecord* v = held[static_cast<size_t>(it - volumes.begin())];
    // Directory nodes refer to the templates, which the filter never marks.
    return v && IsVisibleRecord(*v, r.record, filter && r.volume >= kFoundVolumeIndex) ? &v->files[r.record]
                                                                                        : nullptr;
  });
  std::vector<uint32_t> sorted(list.size());
  for (size_t k = 0; k < positions.size(); ++k) sorted[k] = list[positions[k]];
  list = std::move(sorted);
}

}  // namespace trovium
