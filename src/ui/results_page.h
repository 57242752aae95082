#pragma once
// One page of the results browser (`CFdrDlg`): the tree of one view beside
// its lists, the detail list and the thumbnail list, of which one is shown.
// The page knows its view (-2 by path, -1 search result, 0 by type, 1 by
// creation time, 2 by modification time); the panel routes the store's
// messages to it.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "store/sort_keys.h"

class QMenu;
class QStackedWidget;
class QTableView;
class QTreeView;

namespace trovium {
class FoundFileStore;
}

namespace trovium::ui {

class CPicListCtrl;
class DirTreeModel;
class FileListModel;

// Command ids of the context menus.
enum PageCommand : int {
  kCmdRename = 1232,
  kCmdShowIcons = 1234,
  kCmdShowDetails = 1235,
  kCmdOpen = 1236,
  kCmdExport = 1237,
  kCmdPreview = 1238,
};

// A list entry named for the other windows: a real record, or for a view's
// directory its view reference and node.
struct EntryRef {
  bool valid = false;
  bool is_dir = false;
  uint32_t address = 0;  // as listed
  uint32_t entry = 0;
  uint32_t volume = 0;   // the real record when there is one, else as listed
  uint32_t record = 0;
};

class CFdrDlg : public QWidget {
  Q_OBJECT
 public:
  CFdrDlg(FoundFileStore& store, int32_t view, QWidget* parent = nullptr);

  int32_t view() const { return view_; }
  bool real() const { return view_ < 0; }
  // The view reference of a view page (0 for the real pages).
  uint32_t view_address() const;

  // Trees and lists emptied.
  void Clear();
  // The roots of the page made again (message 1226; 1228 on page -1).
  // `list_volume`: the volume (real pages) whose root is listed; 0 for the
  // last root.
  void LoadRoots(uint32_t list_volume = 0);
  // Message 1224 for this page: the tree shows the entry, the lists its children.
  void OpenDirectory(uint32_t address, uint32_t record);
  // Whether message 1224 with this address concerns the page, the store's
  // current view being `current_view`.
  bool Concerns(uint32_t address, int32_t current_view) const;
  // The lists show the children of this directory (the listing rules); a
  // directory of 100 000 children or more is read off the UI thread and
  // shown when read (listed()).
  void ListDirectory(uint32_t address, uint32_t record);
  // Messages of the store.
  void ChecksChanged();
  void Renamed(uint32_t address, uint32_t record);
  void VolumeAdded(uint32_t volume);
  void FoundFilesGrew();
  void ThumbnailReady(uint32_t address, uint32_t record);
  // The lists and the tree accept input or not (post-scan processing).
  void SetInputEnabled(bool enabled);
  // The thumbnail list shown in place of the detail list, or back.
  void ShowThumbnails(bool thumbnails);

  // A header click: sorts the detail list by that column.
  void SortByColumn(int column);
  SortKey sort_key() const { return sort_key_; }
  bool sort_ascending() const { return sort_ascending_; }
  bool sorting() const { return sorting_ != nullptr; }

  // The entry at a row of the detail list (or of the thumbnail list).
  EntryRef EntryOfDetailRow(int row) const;
  EntryRef EntryOfThumbRow(int row) const;
  // A menu command on an entry (invalid: no usable item under the mouse).
  void RunCommand(int command, const EntryRef& entry);

  QTreeView* tree() const { return tree_; }
  DirTreeModel* tree_model() const { return tree_model_; }
  QTableView* detail_list() const { return details_; }
  FileListModel* detail_model() const { return detail_model_; }
  CPicListCtrl* thumb_list() const { return thumbs_; }
  FileListModel* thumb_model() const { return thumb_model_; }

 Q_SIGNALS:
  // A directory chosen here (tree selection, double-click, "打开当前目录"):
  // the panel sends it to every page as message 1224 does.
  void directoryChosen(quint32 address, quint32 record);
  void previewRequested(quint32 volume, quint32 record);
  void openRequested(quint32 volume, quint32 record);
  void exportCurrentRequested(quint32 volume, quint32 record);
  void renameRequested(quint32 volume, quint32 record);
  // "显示文件图标" / "显示详细信息".
  void thumbnailsWanted(bool thumbnails);
  // A sort ended, a listing is shown (tests and the bench wait for them).
  void sortFinished();
  void listed();

 private:
  void TreeSelected();
  void ShowListMenu(const QPoint& pos, bool thumbnails);
  void ShowTreeMenu(const QPoint& pos);
  void Activated(const EntryRef& entry);
  // The lists take a directory's children (in child order) and select the
  // entry at `picture` (or the first).
  void ShowListing(uint32_t address, uint32_t record, std::vector<uint32_t> children, int64_t picture);
  void RunSort(SortKey key, bool ascending);
  EntryRef MakeRef(const FileListModel* model, int row) const;
  std::vector<uint32_t> RootAddresses() const;

  FoundFileStore& store_;
  const int32_t view_;
  QTreeView* tree_ = nullptr;
  DirTreeModel* tree_model_ = nullptr;
  QStackedWidget* lists_ = nullptr;
  QTableView* details_ = nullptr;
  FileListModel* detail_model_ = nullptr;
  CPicListCtrl* thumbs_ = nullptr;
  FileListModel* thumb_model_ = nullptr;
  bool quiet_selection_ = false;  // the tree's selection set by a message, not by the user
  SortKey sort_key_ = kSortNone;
  bool sort_ascending_ = true;
  QObject* sorting_ = nullptr;    // the sort running off the UI thread
  uint64_t listing_ = 0;          // counts listings: a late sort result of an old one is dropped
};

}  // namespace trovium::ui
