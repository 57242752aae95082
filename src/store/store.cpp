/*
 * Holds the scan results in a table of volume slots kept behind a shared pointer. Reset replaces
 * that table whole, so every operation first takes its own reference with Snapshot and then works
 * under the per-volume shared_mutex. Slots 0 to 2 hold the classification views' template
 * directories, slot 3 the found-files volume, and later slots the scanned volumes. View nodes live
 * in a separate three-entry array, reached with kViewAddressBit. Changes are made under a slot's
 * exclusive lock and announced to the registered windows only after that lock is released. Reset
 * must run before any volume can be added.
 */
#include "store/store.h"

#include <algorithm>

#include "content/file_type_table.h"
#include "core/memory_manager.h"
#include "store/found_files.h"
#include "store/title.h"

namespace trovium {

// The constructor's table has no slots, so AddVolumeTo refuses every volume until Reset builds a
// table with kMaxVolumes of them.
FoundFileStore::FoundFileStore() : shared_(std::make_shared<Shared>()) {
  shared_->table = std::make_shared<Table>();
}

FoundFileStore::~FoundFileStore() = default;

void FoundFileStore::RegisterWindow(Notifier* window) {
  std::lock_guard<std::mutex> hold(windows_lock_);
  // Null and duplicate registrations are ignored, so a registered window receives each message
  // once.
  if (window && std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
}

void FoundFileStore::UnregisterWindow(Notifier* window) {
  std::lock_guard<std::mutex> hold(windows_lock_);
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

void FoundFileStore::SetMainWindow(Notifier* window) {
  std::lock_guard<std::mutex> hold(windows_lock_);
  main_window_ = window;
}

// The targets are copied under windows_lock_ and messaged after it is released, so a handler may
// register or unregister windows, or read the store, without waiting on a lock held here. The
// excluded window, passed by the caller that made the change, gets nothing.
void FoundFileStore::Notify(int message, uint64_t wparam, uint64_t lparam, Notifier* excluded, bool post) {
  std::vector<Notifier*> targets;
  {
    std::lock_guard<std::mutex> hold(windows_lock_);
    targets = windows_;
  }
  for (Notifier* w : targets) {
    if (w == excluded) continue;
    post ? w->Post(message, wparam, lparam) : w->Send(message, wparam, lparam);
  }
}

void FoundFileStore::NotifyMain(int message, uint64_t wparam, uint64_t lparam) {
  Notifier* main = nullptr;
  {
    std::lock_guard<std::mutex> hold(windows_lock_);
    main = main_window_;
  }
  if (main) main->Send(message, wparam, lparam);
}

// The reference is copied under shared_->lock. The caller's copy then keeps that table alive even
// after Reset swaps in another.
std::shared_ptr<FoundFileStore::Table> FoundFileStore::Snapshot() const {
  std::lock_guard<std::mutex> hold(shared_->lock);
  return shared_->table;
}

// An address with kViewAddressBit names a view: 0x10000 | 1 gives views[1]. Other addresses are
// checked against the count loaded with acquire, so a slot is returned only after AddVolumeTo has
// finished filling it.
const FoundFileStore::Slot* FoundFileStore::Find(const Table& t, uint32_t address) {
  if (address & kViewAddressBit) {
    const uint32_t i = address & ~kViewAddressBit;
    return i < t.views.size() ? t.views[i].get() : nullptr;
  }
  return address < t.count.load(std::memory_order_acquire) ? t.slots[address].get() : nullptr;
}

FoundFileStore::Slot* FoundFileStore::Find(Table& t, uint32_t address) {
  return const_cast<Slot*>(Find(static_cast<const Table&>(t), address));
}

namespace {

VolumeRecord ViewHeader(uint32_t i) {
  static const char* const kLabels[3] = {"文件类型", "创建时间", "修改时间"};
  VolumeRecord v;
  v.fs_kind = kFsVirtual;
  v.label = kLabels[i];
  v.display_name = v.label;
  return v;
}

// Volumes 0 to 2: the directories the views' directory nodes refer to.
// Built once: every reset starts from a copy.
VolumeRecord ViewTemplate(uint32_t i) {
  static const VolumeRecord type_template = BuildTypeTemplate();
  static const VolumeRecord time_template = BuildTimeTemplate();
  // Both time views start from the same template. Only the header fields taken from ViewHeader
  // tell them apart.
  VolumeRecord v = i == kViewByType ? type_template : time_template;
  const VolumeRecord header = ViewHeader(i);
  v.fs_kind = header.fs_kind;
  v.label = header.label;
  v.display_name = header.display_name;
  return v;
}

// The new found-files volume keeps the source's device path and view start, but has no files.
VolumeRecord NewFoundVolume(const VolumeRecord& source) {
  return EmptyFoundVolume(kFoundFilesName, source.device_path, source.view_start);
}

}  // namespace

// The new table is filled completely before it is published under shared_->lock, so no caller can
// snapshot a half-built table. The found-files volume is added afterwards through AddVolume, whose
// Snapshot already returns the new table. The mounted list is carried over under the old table's
// add_lock.
void FoundFileStore::Reset(const VolumeRecord& current_source, bool notify) {
  auto table = std::make_shared<Table>();
  table->slots.resize(kMaxVolumes);
  table->source = current_source;
  table->source.files.clear();
  {
    auto old = Snapshot();
    std::lock_guard<std::mutex> hold(old->add_lock);
    table->mounted = old->mounted;
  }
  // The fresh count starts at 0, so the three templates land in slots 0 to 2 and the found-files
  // volume lands in slot 3.
  for (uint32_t i = 0; i < kViewKinds; ++i) {
    table->views[i] = std::make_unique<Slot>();
    table->views[i]->volume = ViewHeader(i);
    table->views[i]->view = NewClassView(static_cast<ViewKind>(i));
    AddVolumeTo(*table, ViewTemplate(i));
  }
  // Every reset returns the filter mode to the trees, whatever mode was set before.
  filter_mode_.store(kFilterTrees);
  {
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->table = table;  // the old table goes with its last reader
  }
  AddVolume(NewFoundVolume(current_source), notify);
}

uint32_t FoundFileStore::AddVolumeTo(Table& t, VolumeRecord v) {
  std::lock_guard<std::mutex> hold(t.add_lock);
  const uint32_t index = t.count.load(std::memory_order_relaxed);
  // Returns 0 both when all kMaxVolumes slots are used and when the table was never sized by
  // Reset. Callers treat 0 as failure; slot 0 is only filled here during Reset, with the type
  // template.
  if (index >= kMaxVolumes || t.slots.size() < kMaxVolumes) return 0;
  // Only the found-files volume and the later ones get their root renamed to a title. The
  // templates keep their own root names.
  if (index >= kFoundVolumeIndex) {
    if (FileRecord* root = GetRecord(v, kRootIndex)) root->name = VolumeTitle(v, index, t.mounted, t.source);
  }
  auto slot = std::make_unique<Slot>();
  slot->volume = std::move(v);
  t.slots[index] = std::move(slot);
  // The release store comes after the slot is written and pairs with the acquire load in Find.
  t.count.store(index + 1, std::memory_order_release);
  return index;
}

uint32_t FoundFileStore::AddVolume(VolumeRecord v, bool notify) {
  auto table = Snapshot();
  const uint32_t index = AddVolumeTo(*table, std::move(v));
  // A refused volume, or notify set to false, sends no message.
  if (index == 0 || !notify) return index;
  Notify(kMsgVolumeAdded, index, 0);
  // When the first real volume (index 4) arrives while the found-files volume still shows no file,
  // the main window gets the same kMsgFirstFoundFile that AddFoundFile sends for the first found
  // file.
  if (index + 1 == 5) {
    bool found_empty = true;
    ReadVolume(kFoundVolumeIndex, [&](const VolumeRecord& f) { found_empty = f.shown_file_count == 0; });
    if (found_empty) NotifyMain(kMsgFirstFoundFile, 0, 0);
  }
  return index;
}

void FoundFileStore::LoadVolumes(std::vector<VolumeRecord> list, const VolumeRecord& current_source, bool show_all,
                                 const std::vector<bool>& selected_types, EmptyDirs empty_dirs) {
  // Reset runs without notification. The windows get a single kMsgVolumesLoaded at the end
  // instead.
  Reset(current_source, false);
  auto table = Snapshot();
  auto found = std::find_if(list.begin(), list.end(), [](const VolumeRecord& v) { return v.fs_kind == kFsFound; });
  if (found != list.end()) {
    // The loaded found-files volume replaces the empty one Reset put in slot 3. Unlike the others,
    // it is neither recounted nor compacted.
    Slot* slot = Find(*table, kFoundVolumeIndex);
    std::unique_lock<std::shared_mutex> hold(slot->lock);
    slot->volume = std::move(*found);
  }
  for (auto it = list.begin(); it != list.end(); ++it) {
    // The entry moved above is skipped. Every other entry is counted with the display options,
    // compacted and appended in list order.
    if (it == found) continue;
    CountShownFiles(*it, show_all, selected_types, empty_dirs);
    CompactVolume(*it);
    AddVolume(std::move(*it), false);
  }
  // Sent only when at least one real volume was added; wparam 4 is the first real slot.
  if (table->count.load() > kFirstRealVolume) Notify(kMsgVolumesLoaded, 4, 0);
}

uint32_t FoundFileStore::AddFoundFile(FileRecord r) {
  const uint32_t code = r.parent;
  const FileTypeTable& types = build_file_type_table();
  // r.parent carries the type code. It must lie in the table's range, and the row at that position
  // must carry the same code; the row's category must then be a shown one. Otherwise 0 is returned
  // and nothing is stored.
  if (code < kFirstFileTypeCode || code > kLastFileTypeCode || types.rows[code].code != code) return 0;
  const uint32_t category = types.rows[code].category;
  if (category < kFirstShownCategory || category >= kFileTypeCategoryCount) return 0;

  auto table = Snapshot();
  Slot* slot = Find(*table, kFoundVolumeIndex);
  if (!slot) return 0;
  uint32_t index = 0;
  bool first = false;
  {
    std::unique_lock<std::shared_mutex> hold(slot->lock);
    VolumeRecord& v = slot->volume;
    // Read under the same lock as the insert and just before it, to decide on the first-file
    // message.
    first = v.shown_file_count == 0;
    index = InsertFoundFile(v, std::move(r), code);
  }
  // InsertFoundFile's 0 means nothing was inserted, and then no message is sent.
  if (!index) return 0;
  Notify(kMsgFoundFileAdded, kFoundVolumeIndex, index);
  if (first) NotifyMain(kMsgFirstFoundFile, 0, 0);
  return index;
}

uint32_t FoundFileStore::VolumeCount() const { return Snapshot()->count.load(std::memory_order_acquire); }

// Returns false for a bad address and leaves out untouched. Otherwise out is reset first, so no
// records of an earlier volume remain in it.
bool FoundFileStore::CopyVolumeHeader(uint32_t address, VolumeRecord& out) const {
  return ReadVolume(address, [&](const VolumeRecord& v) {
    out = VolumeRecord{};
    VolumeRecord& o = out;
    // Copy everything but the records.
    o.active = v.active, o.role = v.role, o.fs_kind = v.fs_kind, o.start_lba = v.start_lba;
    o.free_sectors = v.free_sectors, o.sector_count = v.sector_count, o.device_sectors = v.device_sectors;
    o.removable = v.removable, o.boot_sector = v.boot_sector, o.file_count = v.file_count;
    o.shown_file_count = v.shown_file_count, o.extra_a = v.extra_a, o.extra_b = v.extra_b;
    o.mounted = v.mounted, o.disk_number = v.disk_number, o.serial = v.serial, o.disk_name = v.disk_name;
    o.display_name = v.display_name, o.device_path = v.device_path, o.volume_path = v.volume_path;
    o.view_start = v.view_start;
    o.label = v.label, o.fs_name = v.fs_name, o.view = v.view;
  });
}

// Returns a copy, so the caller holds no lock once this returns.
std::optional<FileRecord> FoundFileStore::Record(uint32_t address, uint32_t index) const {
  std::optional<FileRecord> out;
  ReadVolume(address, [&](const VolumeRecord& v) {
    if (const FileRecord* r = GetRecord(v, index)) out = *r;
  });
  return out;
}

std::string FoundFileStore::Title(uint32_t address) const {
  auto table = Snapshot();
  std::vector<VolumeRecord> mounted;
  {
    // The mounted list is copied and add_lock released before ReadVolume takes the volume's lock,
    // so the two are never held together.
    std::lock_guard<std::mutex> hold(table->add_lock);
    mounted = table->mounted;
  }
  std::string title;
  ReadVolume(address, [&](const VolumeRecord& v) {
    // Views and the templates below slot 3 are titled by their label. The found-files and real
    // volumes are titled by VolumeTitle, as in AddVolumeTo.
    title = (address & kViewAddressBit) || address < kFoundVolumeIndex
                ? v.label
                : VolumeTitle(v, address, mounted, table->source);
  });
  return title;
}

bool FoundFileStore::Rename(uint32_t address, uint32_t index, const std::string& name, Notifier* excluded) {
  // An empty name is refused before any lookup.
  if (name.empty()) return false;
  auto table = Snapshot();
  Slot* slot = Find(*table, address);
  if (!slot) return false;
  {
    std::unique_lock<std::shared_mutex> hold(slot->lock);
    FileRecord* r = GetRecord(slot->volume, index);
    if (!r) return false;
    r->name = name;
  }
  Notify(kMsgRecordRenamed, address, index, excluded);
  return true;
}

bool FoundFileStore::ToggleCheck(uint32_t address, uint32_t index, Notifier* excluded) {
  auto table = Snapshot();
  Slot* slot = Find(*table, address);
  if (!slot || (address & kViewAddressBit)) return false;  // view references come with the views
  {
    std::unique_lock<std::shared_mutex> hold(slot->lock);
    // When the helper returns false, the volume is left as it was and no message goes out.
    if (!trovium::ToggleCheck(slot->volume, index, FilterActive())) return false;
  }
  Notify(kMsgCheckStateChanged, address, index, excluded);
  return true;
}

uint16_t FoundFileStore::CheckState(uint32_t address, uint32_t index) const {
  uint16_t state = kUnchecked;
  ReadVolume(address, [&](const VolumeRecord& v) {
    if (const FileRecord* r = GetRecord(v, index)) state = r->check();
  });
  return state;
}

bool FoundFileStore::SetFileChecks(uint32_t address, const std::vector<uint32_t>& files, bool checked,
                                   Notifier* excluded) {
  auto table = Snapshot();
  Slot* slot = Find(*table, address);
  // Views and the templates below slot 3 are refused; only the found-files and real volumes take
  // bulk marks.
  if (!slot || (address & kViewAddressBit) || address < kFoundVolumeIndex) return false;
  {
    std::unique_lock<std::shared_mutex> hold(slot->lock);
    if (!trovium::SetFileChecks(slot->volume, files, checked, FilterActive())) return false;
  }
  // One message for the root stands for all the changed files, instead of one message per file.
  Notify(kMsgCheckStateChanged, address, kRootIndex, excluded);
  return true;
}

void FoundFileStore::NormaliseChecks(uint32_t address) {
  auto table = Snapshot();
  Slot* slot = Find(*table, address);
  // Follows the same address rules as SetFileChecks. Nothing is announced, so callers refresh
  // their windows themselves.
  if (!slot || (address & kViewAddressBit) || address < kFoundVolumeIndex) return;
  std::unique_lock<std::shared_mutex> hold(slot->lock);
  trovium::NormaliseChecks(slot->volume, kRootIndex, FilterActive());
}

bool FoundFileStore::SetThumbState(uint32_t address, uint32_t index, uint16_t state) {
  auto table = Snapshot();
  Slot* slot = Find(*table, address);
  if (!slot) return false;
  {
    std::unique_lock<std::shared_mutex> hold(slot->lock);
    FileRecord* r = GetRecord(slot->volume, index);
    if (!r) return false;
    r->set_thumb_state(state);
  }
  // Only the ready state is announced, and it is posted rather than sent. Other states change the
  // record silently.
  if (state == kThumbReady) Notify(kMsgThumbnailReady, address, index, nullptr, true);
  return true;
}

std::vector<uint32_t> FoundFileStore::Children(uint32_t address, uint32_t index, bool with_children_only) const {
  std::vector<uint32_t> out;
  const bool filter = FilterActive();
  ReadVolume(address, [&](const VolumeRecord& v) {
    const FileRecord* r = GetRecord(v, index);
    if (!r) return;
    for (uint32_t c : r->children) {
      // The root is skipped even when it is listed among the children, and so are records hidden
      // in the current mode. with_children_only then keeps just the entries that have children of
      // their own.
      if (c == kRootIndex || !IsVisibleRecord(v, c, filter)) continue;
      if (with_children_only && v.files[c].children.empty()) continue;
      out.push_back(c);
    }
  });
  return out;
}

std::vector<uint32_t> FoundFileStore::PathToRoot(uint32_t address, uint32_t index) const {
  std::vector<uint32_t> out;
  ReadVolume(address, [&](const VolumeRecord& v) { out = trovium::PathToRoot(v, index); });
  return out;
}

FileTotals FoundFileStore::Totals(uint32_t address, uint32_t index, bool checked_only) const {
  FileTotals t;
  const bool filter = FilterActive();
  ReadVolume(address, [&](const VolumeRecord& v) { t = TotalsBelow(v, index, filter, checked_only); });
  return t;
}

uint64_t FoundFileStore::VideoSizeValue() const {
  std::vector<uint64_t> sizes;
  ReadVolume(kFoundVolumeIndex, [&](const VolumeRecord& v) {
    for (uint32_t i = kFirstFoundFileIndex; i < v.file_count; ++i) {
      const FileRecord* r = GetRecord(v, i);
      // Counts only the found files from kFirstFoundFileIndex on that are not directories and have
      // a video type.
      if (r && !r->is_dir() && is_video_type(r->type_code)) sizes.push_back(r->size);
    }
  });
  if (sizes.empty()) return kNoVideoSize;
  // nth_element puts only the middle element in place, with no full sort. For an even count it
  // takes the upper middle: sizes 10, 20, 30, 40 give index 2, value 30, and 1054 is returned.
  std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
  return sizes[sizes.size() / 2] + 1024;
}

void FoundFileStore::SetMountedVolumes(std::vector<VolumeRecord> mounted) {
  // Titles of volumes added from now on use this list.
  auto table = Snapshot();
  // Changes only the current table. Reset copies the list into each table it builds.
  std::lock_guard<std::mutex> hold(table->add_lock);
  table->mounted = std::move(mounted);
}

void FoundFileStore::AttachMemoryStatus() {
  // The callback holds a weak_ptr, so it does not keep Shared alive. After the store is destroyed
  // it returns an empty list.
  std::weak_ptr<Shared> weak = shared_;
  SetMemStatusSource([weak]() {
    std::vector<MemStatusVolume> out;
    auto shared = weak.lock();
    if (!shared) return out;
    std::shared_ptr<Table> table;
    {
      // Takes the table reference the way Snapshot does, since the callback cannot reach the store
      // object itself.
      std::lock_guard<std::mutex> hold(shared->lock);
      table = shared->table;
    }
    const uint32_t count = table->count.load(std::memory_order_acquire);
    for (uint32_t i = kFoundVolumeIndex; i < count; ++i) {
      const Slot* slot = table->slots[i].get();
      std::shared_lock<std::shared_mutex> hold(slot->lock);
      // Volumes are numbered from the found-files volume: slot 3 is reported as 0, and slot 4 as
      // 1.
      out.push_back({i - kFoundVolumeIndex, slot->volume.file_count});
    }
    return out;
  });
}

}  // namespace trovium
