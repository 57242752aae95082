/*
 * Builds one results page: a directory tree next to a stacked pair of lists, a details table and a
 * thumbnail view. Each part has its own model over the same FoundFileStore. Pages where real()
 * holds list store volumes as roots; the others show one root whose address is kViewAddressBit
 * or'd with view_. User actions are not carried out here: the page emits signals such as
 * directoryChosen, previewRequested or renameRequested, and the owner calls back into
 * OpenDirectory, Renamed and the like. The counter listing_ grows with every listing and clear,
 * and results from listing or sort threads are applied only if it still holds the value they
 * started with.
 */
#include "ui/results_page.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QThread>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/browse_rows.h"
#include "app/list_text.h"
#include "store/store.h"
#include "ui/dir_tree_model.h"
#include "ui/file_list_model.h"
#include "ui/message_box.h"
#include "ui/pic_list.h"

namespace trovium::ui {

namespace {

constexpr char kNoItemToOpen[] = "请在需要打开的文件(目录)上点鼠标右键！";
constexpr char kNoItemToPreview[] = "请在需要预览的文件上点鼠标右键！";
constexpr char kNoItemToRename[] = "未选中任何文件！请在需要修改的文件上点鼠标右键，选择修改文件(目录)名。";
constexpr char kSortDoneText[] = "已完成排序！";
// A listing this long opens in child order: sorting it would hold up the user.
constexpr size_t kSortOnListingBelow = 10000;
// Directories this long are read off the UI thread.
constexpr uint64_t kListOffThreadFrom = 100000;
// Sorts of lists this long run off the UI thread.
constexpr size_t kSortOffThreadFrom = 20000;

}  // namespace

CFdrDlg::CFdrDlg(FoundFileStore& store, int32_t view, QWidget* parent)
    : QWidget(parent), store_(store), view_(view) {
  setObjectName(QStringLiteral("resultsPage%1").arg(view + 2));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* split = new QSplitter(Qt::Horizontal, this);
  layout->addWidget(split);

  tree_ = new QTreeView(split);
  tree_model_ = new DirTreeModel(store_, this);
  tree_->setModel(tree_model_);
  tree_->setHeaderHidden(true);
  tree_->setUniformRowHeights(true);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tree_->header()->setStretchLastSection(false);
  // TreeSelected turns user selection into directoryChosen; quiet_selection_ silences it while the
  // page moves the selection itself.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this]() { TreeSelected(); });
  connect(tree_, &QWidget::customContextMenuRequested, this, &CFdrDlg::ShowTreeMenu);

  lists_ = new QStackedWidget(split);
  // A table, not a tree view: its rows are laid out only when drawn, so a
  // directory of a million files opens at once.
  details_ = new QTableView(lists_);
  detail_model_ = new FileListModel(store_, this);
  details_->setModel(detail_model_);
  details_->setShowGrid(false);
  details_->setWordWrap(false);
  details_->setSelectionBehavior(QAbstractItemView::SelectRows);
  details_->setSelectionMode(QAbstractItemView::SingleSelection);
  details_->verticalHeader()->hide();
  // A fixed row height lets the table place rows without measuring each one.
  details_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  details_->verticalHeader()->setDefaultSectionSize(details_->fontMetrics().height() + 6);
  details_->setContextMenuPolicy(Qt::CustomContextMenu);
  QHeaderView* head = details_->horizontalHeader();
  head->setHighlightSections(false);
  head->setSectionsClickable(true);
  // The indicator stays hidden until a sort has actually been applied.
  head->setSortIndicatorShown(false);
  head->setStretchLastSection(false);
  head->resizeSection(FileListModel::kName, 300);
  head->resizeSection(FileListModel::kSize, 100);
  head->resizeSection(FileListModel::kCtime, 160);
  head->resizeSection(FileListModel::kMtime, 160);
  // Clicks go to SortByColumn, which reorders the model through the store; the view's own sorting
  // is not enabled here.
  connect(head, &QHeaderView::sectionClicked, this, &CFdrDlg::SortByColumn);
  connect(details_, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& i) { Activated(EntryOfDetailRow(i.row())); });
  connect(details_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { ShowListMenu(p, false); });

  thumbs_ = new CPicListCtrl(lists_);
  // A separate model for thumbnails keeps child order there even while the details list is sorted.
  thumb_model_ = new FileListModel(store_, this);
  thumbs_->setModel(thumb_model_);
  thumbs_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(thumbs_, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& i) { Activated(EntryOfThumbRow(i.row())); });
  connect(thumbs_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { ShowListMenu(p, true); });
  // Details are added first and thumbnails second; ShowThumbnails switches between them.
  lists_->addWidget(details_);
  lists_->addWidget(thumbs_);
  split->addWidget(tree_);
  split->addWidget(lists_);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 3);
  split->setSizes({260, 700});
}

// Real pages have address 0; a view page with view_ 3 has kViewAddressBit | 3.
uint32_t CFdrDlg::view_address() const { return real() ? 0 : kViewAddressBit | static_cast<uint32_t>(view_); }

std::vector<uint32_t> CFdrDlg::RootAddresses() const {
  // A view page has exactly one root, its own address.
  if (!real()) return {view_address()};
  std::vector<uint32_t> out;
  const bool filtered = view_ == kFilterResults;
  const uint32_t count = store_.VolumeCount();
  // Volumes below kFoundVolumeIndex are never offered as roots.
  for (uint32_t a = kFoundVolumeIndex; a < count; ++a) {
    bool shown = false;
    store_.ReadVolume(a, [&](const VolumeRecord& v) {
      // A volume whose root record is invalid is left out in both modes.
      if (!IsValidRecord(v, kRootIndex)) return;
      // The filter-results page shows a volume only if its root is visible under the filter.
      if (filtered) shown = IsVisibleRecord(v, kRootIndex, true);
      // The found-files volume only once it holds something.
      else shown = a != kFoundVolumeIndex || !v.files[kRootIndex].children.empty();
    });
    if (shown) out.push_back(a);
  }
  return out;
}

void CFdrDlg::Clear() {
  // Bumping the counter makes any listing or sort still running discard its result.
  ++listing_;
  tree_model_->SetRoots({});
  detail_model_->Clear();
  thumb_model_->Clear();
  thumbs_->ForgetThumbnails();
  sort_key_ = kSortNone;
  details_->horizontalHeader()->setSortIndicatorShown(false);
}

// With list_volume 0, the last root is listed; otherwise the root with that address is listed if
// it is present, and the last one if not.
void CFdrDlg::LoadRoots(uint32_t list_volume) {
  tree_model_->SetRoots(RootAddresses());
  const int roots = tree_model_->RootCount();
  for (int r = 0; r < roots; ++r) tree_->expand(tree_model_->index(r, 0));
  // No roots: the lists are emptied and pending results are invalidated, and nothing is selected.
  if (roots == 0) {
    ++listing_;
    detail_model_->Clear();
    thumb_model_->Clear();
    return;
  }
  QModelIndex pick = tree_model_->index(roots - 1, 0);
  for (int r = 0; r < roots && list_volume != 0; ++r)
    if (tree_model_->AddressOf(tree_model_->index(r, 0)) == list_volume) pick = tree_model_->index(r, 0);
  // The selection is set quietly and the directory is listed directly, so no directoryChosen goes
  // back to the owner.
  quiet_selection_ = true;
  tree_->setCurrentIndex(pick);
  quiet_selection_ = false;
  ListDirectory(tree_model_->AddressOf(pick), kRootIndex);
}

bool CFdrDlg::Concerns(uint32_t address, int32_t current_view) const {
  // A real page cares about store addresses only when it is the current view; a view page only
  // about its own address.
  if (real()) return !app::IsViewAddress(address) && view_ == current_view;
  return address == view_address();
}

void CFdrDlg::OpenDirectory(uint32_t address, uint32_t record) {
  // Reveal may find no row; the directory is still listed.
  const QModelIndex at = tree_model_->Reveal(address, record);
  if (at.isValid()) {
    for (QModelIndex p = at.parent(); p.isValid(); p = p.parent()) tree_->expand(p);
    quiet_selection_ = true;
    tree_->setCurrentIndex(at);
    tree_->scrollTo(at);
    quiet_selection_ = false;
  }
  // A directory already on display is not listed again, which keeps its sort and selection.
  if (!detail_model_->listing() || detail_model_->address() != address || detail_model_->directory() != record)
    ListDirectory(address, record);
}

void CFdrDlg::ListDirectory(uint32_t address, uint32_t record) {
  // The stamp taken here is what the worker's result is later checked against.
  const uint64_t listing = ++listing_;
  sort_key_ = kSortNone;
  details_->horizontalHeader()->setSortIndicatorShown(false);
  thumbs_->ForgetThumbnails();
  // A directory of 99,999 children is listed at once; one of 100,000 goes to a thread.
  if (app::ChildCount(store_, address, record) < kListOffThreadFrom) {
    std::vector<uint32_t> children = app::ListChildren(store_, address, record, false);
    // FirstPictureEntry gives an index into children, or a negative value when there is none.
    const int64_t picture = app::FirstPictureEntry(store_, address, children);
    ShowListing(address, record, std::move(children), picture);
    return;
  }
  // A huge directory is read on its own thread; meanwhile the lists are
  // empty and already name the directory, so it is not listed twice.
  detail_model_->List(address, record, {});
  thumb_model_->List(address, record, {});
  // Shared between the worker and the finished handler, so it lives until both are done with it.
  struct Read {
    std::vector<uint32_t> children;
    int64_t picture = -1;
  };
  auto read = std::make_shared<Read>();
  FoundFileStore* store = &store_;
  QThread* worker = QThread::create([store, read, address, record]() {
    read->children = app::ListChildren(*store, address, record, false);
    read->picture = app::FirstPictureEntry(*store, address, read->children);
  });
  // QPointer lets the handler notice that the page was destroyed before the thread ended.
  QPointer<CFdrDlg> self(this);
  // finished is emitted on the worker thread; with this page as context the handler runs on the UI
  // thread.
  connect(worker, &QThread::finished, this, [self, worker, read, listing, address, record]() {
    // The thread object is deleted even when its result is stale.
    worker->deleteLater();
    if (!self || self->listing_ != listing) return;
    self->ShowListing(address, record, std::move(read->children), read->picture);
  });
  worker->start();
}

void CFdrDlg::ShowListing(uint32_t address, uint32_t record, std::vector<uint32_t> children, int64_t picture) {
  thumb_model_->List(address, record, children);
  // The record to select is taken before sorting, so it can be found again afterwards. With
  // picture 4 it is children[4]; with -1 it is the first child.
  const uint32_t selected = children.empty() ? 0 : children[picture >= 0 ? static_cast<size_t>(picture) : 0];
  // 9,999 children are sorted by name at once; 10,000 or more stay in child order with no
  // indicator.
  if (children.size() < kSortOnListingBelow) {
    store_.SortList(children, address, kSortByName, true);
    sort_key_ = kSortByName;
    sort_ascending_ = true;
    details_->horizontalHeader()->setSortIndicator(FileListModel::kName, Qt::AscendingOrder);
    details_->horizontalHeader()->setSortIndicatorShown(true);
  }
  detail_model_->List(address, record, std::move(children));
  if (thumb_model_->rowCount() > 0) {
    thumbs_->setCurrentIndex(thumb_model_->index(picture >= 0 ? static_cast<int>(picture) : 0, 0));
    // Unsorted rows match the thumbnail order, so the same row is used; otherwise RowOf looks the
    // record up and may give -1.
    const int detail_row = sort_key_ == kSortNone ? thumbs_->currentIndex().row() : detail_model_->RowOf(selected);
    if (detail_row >= 0) {
      details_->setCurrentIndex(detail_model_->index(detail_row, 0));
      details_->scrollTo(detail_model_->index(detail_row, 0));
    }
  }
  Q_EMIT listed();
}

void CFdrDlg::TreeSelected() {
  if (quiet_selection_) return;
  const QModelIndex at = tree_->currentIndex();
  if (!at.isValid()) return;
  Q_EMIT directoryChosen(tree_model_->AddressOf(at), tree_model_->RecordOf(at));
}

void CFdrDlg::ChecksChanged() {
  // All three models are refreshed in place; nothing is listed again.
  tree_model_->ChecksChanged();
  detail_model_->Invalidate();
  thumb_model_->Invalidate();
}

void CFdrDlg::Renamed(uint32_t address, uint32_t record) {
  tree_model_->Renamed(address, record);
  detail_model_->Invalidate();
  thumb_model_->Invalidate();
}

void CFdrDlg::VolumeAdded(uint32_t volume) {
  // The filter-trees page adds each new volume as a root, and its first root is also chosen so
  // that it gets listed.
  if (view_ == kFilterTrees) {
    const bool was_empty = tree_model_->RootCount() == 0;
    tree_model_->AddRoot(volume);
    if (was_empty) Q_EMIT directoryChosen(volume, kRootIndex);
    return;
  }
  // Other real pages ignore new volumes.
  if (real()) return;
  // A view page with no root yet builds its roots from scratch; otherwise it refreshes its root
  // and lists the open directory again.
  if (tree_model_->RootCount() == 0) {
    LoadRoots();
    return;
  }
  tree_model_->RefreshRoot(view_address());
  if (detail_model_->listing()) ListDirectory(detail_model_->address(), detail_model_->directory());
}

void CFdrDlg::FoundFilesGrew() {
  if (view_ != kFilterTrees) return;
  bool shown = false;
  // Checks whether the found-files volume is already one of the roots.
  for (int r = 0; r < tree_model_->RootCount(); ++r)
    shown |= tree_model_->AddressOf(tree_model_->index(r, 0)) == kFoundVolumeIndex;
  if (!shown) {
    // The volume is still empty, so there is nothing to show yet.
    if (store_.Children(kFoundVolumeIndex, kRootIndex, false).empty()) return;
    const bool was_empty = tree_model_->RootCount() == 0;
    tree_model_->AddRoot(kFoundVolumeIndex);
    if (was_empty) Q_EMIT directoryChosen(kFoundVolumeIndex, kRootIndex);
    return;
  }
  tree_model_->RefreshRoot(kFoundVolumeIndex);
  if (!detail_model_->listing() || detail_model_->address() != kFoundVolumeIndex) return;
  // Only what is new goes to the end; nothing is sorted again or removed.
  const std::vector<uint32_t> now =
      app::ListChildren(store_, kFoundVolumeIndex, detail_model_->directory(), false);
  const size_t had = detail_model_->entries().size();
  if (now.size() <= had) return;
  // With 5 entries listed and 8 children now, children 5 to 7 are appended to both lists.
  const std::vector<uint32_t> more(now.begin() + static_cast<std::ptrdiff_t>(had), now.end());
  detail_model_->Append(more);
  thumb_model_->Append(more);
}

void CFdrDlg::ThumbnailReady(uint32_t address, uint32_t record) { thumbs_->ThumbnailReady(address, record); }

void CFdrDlg::SetInputEnabled(bool enabled) {
  tree_->setEnabled(enabled);
  details_->setEnabled(enabled);
  thumbs_->setEnabled(enabled);
}

void CFdrDlg::ShowThumbnails(bool thumbnails) { lists_->setCurrentWidget(thumbnails ? static_cast<QWidget*>(thumbs_) : details_); }

void CFdrDlg::SortByColumn(int column) {
  // sorting_ is non-null while a sort thread runs, so header clicks are ignored until it ends.
  if (sorting_ || column < 0 || column >= FileListModel::kColumnCount || !detail_model_->listing()) return;
  const auto key = static_cast<SortKey>(column);
  // Clicking the column already sorted ascending sorts it descending; any other click sorts
  // ascending.
  const bool ascending = !(sort_key_ == key && sort_ascending_);
  RunSort(key, ascending);
}

void CFdrDlg::RunSort(SortKey key, bool ascending) {
  std::vector<uint32_t> list = detail_model_->entries();
  // A non-zero count shows a message before the sort and another when it is applied.
  const uint32_t announce = app::SortAnnounceCount(list.size());
  if (announce > 0) ShowMessage(this, app::SortStartText(announce));
  const uint32_t address = detail_model_->address();
  auto finish = [this, key, ascending, announce](std::vector<uint32_t> sorted) {
    sort_key_ = key;
    sort_ascending_ = ascending;
    detail_model_->Reorder(std::move(sorted));
    details_->horizontalHeader()->setSortIndicator(key, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    details_->horizontalHeader()->setSortIndicatorShown(true);
    if (announce > 0) ShowMessage(this, kSortDoneText);
    Q_EMIT sortFinished();
  };
  // A list of 19,999 entries is sorted at once; one of 20,000 goes to a thread.
  if (list.size() < kSortOffThreadFrom) {
    store_.SortList(list, address, key, ascending);
    finish(std::move(list));
    return;
  }
  // A long list sorts on its own thread; the page stays usable and takes the
  // result unless another directory was listed meanwhile.
  const uint64_t listing = listing_;
  auto result = std::make_shared<std::vector<uint32_t>>(std::move(list));
  FoundFileStore* store = &store_;
  QThread* worker = QThread::create([store, result, address, key, ascending]() {
    store->SortList(*result, address, key, ascending);
  });
  // Cleared again in the finished handler, which re-enables header clicks.
  sorting_ = worker;
  QPointer<CFdrDlg> self(this);
  connect(worker, &QThread::finished, this, [self, worker, result, listing, finish]() {
    worker->deleteLater();
    // The page is gone, so nothing is applied or emitted.
    if (!self) return;
    self->sorting_ = nullptr;
    // A stale result is dropped, but sortFinished is still emitted so that anyone waiting learns
    // the sort ended.
    if (self->listing_ != listing) {
      Q_EMIT self->sortFinished();
      return;
    }
    finish(std::move(*result));
  });
  worker->start();
}

EntryRef CFdrDlg::MakeRef(const FileListModel* model, int row) const {
  EntryRef ref;
  // Rows out of range or without valid info give a ref with valid false.
  if (row < 0 || row >= model->rowCount()) return ref;
  const app::RowInfo& info = model->Info(row);
  if (!info.valid) return ref;
  ref.valid = true;
  ref.is_dir = info.is_dir;
  ref.address = model->address();
  ref.entry = model->EntryAt(row);
  // The address and entry fields keep the listing's coordinates for navigation. The volume and
  // record fields point at the stored record when the row has one, at or above kFoundVolumeIndex,
  // and otherwise repeat the listing's coordinates.
  const bool real_record = info.real_volume >= kFoundVolumeIndex;
  ref.volume = real_record ? info.real_volume : ref.address;
  ref.record = real_record ? info.real_record : ref.entry;
  return ref;
}

EntryRef CFdrDlg::EntryOfDetailRow(int row) const { return MakeRef(detail_model_, row); }
EntryRef CFdrDlg::EntryOfThumbRow(int row) const { return MakeRef(thumb_model_, row); }

void CFdrDlg::Activated(const EntryRef& entry) {
  if (!entry.valid) return;
  // Double-clicking a directory opens it; double-clicking a file previews it.
  if (entry.is_dir) Q_EMIT directoryChosen(entry.address, entry.entry);
  else Q_EMIT previewRequested(entry.volume, entry.record);
}

void CFdrDlg::RunCommand(int command, const EntryRef& entry) {
  switch (command) {
    case kCmdShowIcons:
    case kCmdShowDetails:
      // Both commands go to the owner, which decides which list is shown.
      Q_EMIT thumbnailsWanted(command == kCmdShowIcons);
      break;
    case kCmdOpen:
      if (!entry.valid) ShowMessage(this, kNoItemToOpen);
      else if (entry.is_dir) Q_EMIT directoryChosen(entry.address, entry.entry);
      else Q_EMIT openRequested(entry.volume, entry.record);
      break;
    case kCmdPreview:
      if (!entry.valid || entry.is_dir) ShowMessage(this, kNoItemToPreview);
      else Q_EMIT previewRequested(entry.volume, entry.record);
      break;
    case kCmdExport:
      // Export on empty space does nothing and shows no message.
      if (entry.valid) Q_EMIT exportCurrentRequested(entry.volume, entry.record);
      break;
    case kCmdRename:
      if (!entry.valid) ShowMessage(this, kNoItemToRename);
      else Q_EMIT renameRequested(entry.volume, entry.record);
      break;
    default:
      break;
  }
}

void CFdrDlg::ShowListMenu(const QPoint& pos, bool thumbnails) {
  QAbstractItemView* view = thumbnails ? static_cast<QAbstractItemView*>(thumbs_) : details_;
  const QModelIndex at = view->indexAt(pos);
  // Right-clicking moves the current row to the item under the cursor; blank space gives row -1
  // and so an invalid entry.
  if (at.isValid()) view->setCurrentIndex(at);
  const EntryRef entry = thumbnails ? EntryOfThumbRow(at.isValid() ? at.row() : -1)
                                    : EntryOfDetailRow(at.isValid() ? at.row() : -1);
  QMenu menu(this);
  auto add = [&](const char* text, int command) {
    QAction* a = menu.addAction(QString::fromUtf8(text));
    a->setData(command);
  };
  // The menu always offers the view that is not showing.
  if (thumbnails) add("显示详细信息", kCmdShowDetails);
  else add("显示文件图标", kCmdShowIcons);
  // An invalid entry gets the file items, so choosing one shows the matching message telling the
  // user to right-click an item.
  if (entry.valid && entry.is_dir) {
    add("打开当前目录", kCmdOpen);
    add("导出当前目录", kCmdExport);
    add("修改当前目录名", kCmdRename);
  } else {
    add("预览当前文件", kCmdPreview);
    add("打开当前文件", kCmdOpen);
    add("导出当前文件", kCmdExport);
    add("修改当前文件名", kCmdRename);
  }
  // Each action carries its command number in its data, which RunCommand switches on.
  if (QAction* chosen = menu.exec(view->viewport()->mapToGlobal(pos))) RunCommand(chosen->data().toInt(), entry);
}

void CFdrDlg::ShowTreeMenu(const QPoint& pos) {
  const QModelIndex at = tree_->indexAt(pos);
  // A click on empty space leaves the entry invalid: export then does nothing and rename shows a
  // message.
  EntryRef entry;
  if (at.isValid()) {
    tree_->setCurrentIndex(at);
    entry.valid = true;
    entry.is_dir = true;
    entry.address = entry.volume = tree_model_->AddressOf(at);
    entry.entry = entry.record = tree_model_->RecordOf(at);
    // For a view address, the entry is pointed at the stored record if the row has one, while
    // address and entry stay for navigation.
    if (app::IsViewAddress(entry.address)) {
      const app::RowInfo info = app::ReadRow(store_, entry.address, entry.entry);
      if (info.real_volume >= kFoundVolumeIndex) entry.volume = info.real_volume, entry.record = info.real_record;
    }
  }
  QMenu menu(this);
  QAction* exp = menu.addAction(QStringLiteral("导出当前目录"));
  exp->setData(kCmdExport);
  QAction* ren = menu.addAction(QStringLiteral("修改当前目录名"));
  ren->setData(kCmdRename);
  if (QAction* chosen = menu.exec(tree_->viewport()->mapToGlobal(pos))) RunCommand(chosen->data().toInt(), entry);
}

}  // namespace trovium::ui
