#pragma once
// The results panel (`CFdrexDlg`): what the scan found in five views (by
// path, the search result, by type, by creation and by modification time),
// each a page with its tree and its lists; the buttons that switch views
// and list modes, the selection summary, "上一步" and "导出", and the scan
// progress bar below while the scan runs. All state lives in the store:
// the pages only show it and change check marks.

#include <QWidget>
#include <array>
#include <cstdint>
#include <string>

#include "store/file_filter.h"

class QLabel;
class QSplitter;
class QPushButton;
class QTimer;
class QTreeView;

namespace trovium::app {
class AppCore;
}

namespace trovium::ui {

class CFdrDlg;
class CScanProgressDlg;
class DirTreeModel;
struct ThumbnailSource;

// The selection summary for `files` checked files of `bytes` bytes.
std::string SelectionText(uint32_t files, uint64_t bytes);

class CFdrexDlg : public QWidget {
  Q_OBJECT
 public:
  explicit CFdrexDlg(app::AppCore& core, QWidget* parent = nullptr);

  // A scan started: empty pages, view -2, the summary text reset, only the
  // scan progress bar shown.
  void ResetForScan();
  // The store holds its first results: the pages and buttons above the bar.
  void ShowScanningLayout();
  // Post-scan processing: trees and lists are not usable meanwhile.
  void SetViewsEnabled(bool enabled);
  // The scan is over: the progress bar goes, the pages fill the panel and
  // are read again (the views were classified meanwhile).
  void ShowFinishedLayout();
  // The videos the post-scan step rebuilt, or the fragments it saw, told.
  void AnnounceRebuiltVideos();
  // A message of the store (1224 to 1233).
  void OnStoreMessage(int message, quint64 wparam, quint64 lparam);

  // Message 1224: every page it concerns shows the directory and lists it.
  void OpenDirectory(uint32_t address, uint32_t record);
  // Shows a view (-2, -1, 0, 1, 2); the current one again does nothing.
  void SwitchView(int32_t view);
  int32_t current_view() const { return current_view_; }
  // "N" (thumbnails) or "B" (details) on every page.
  void ShowThumbnails(bool thumbnails);
  bool thumbnails_shown() const { return thumbnails_; }
  // The search with a filter the user set: view -1 when something passes.
  void ApplySearch(const FileFilter& filter);
  // Where the thumbnail lists get their pictures.
  void SetThumbnailSource(const ThumbnailSource& source);

  // "导出": the export of everything checked.
  void Export();

  bool ScanBarShown() const;
  CFdrDlg* page(int32_t view) const { return pages_[static_cast<size_t>(view + 2)]; }
  CFdrDlg* current_page() const { return page(current_view_); }
  // The tree of the path view and its model.
  QTreeView* tree() const;
  DirTreeModel* model() const;
  QLabel* selection_label() const { return selection_; }
  QPushButton* export_button() const { return export_; }
  QPushButton* back_button() const { return back_; }
  QPushButton* view_button(int32_t view) const { return view_buttons_[static_cast<size_t>(view + 2)]; }
  QPushButton* details_button() const { return details_; }
  QPushButton* thumbs_button() const { return thumbs_; }
  CScanProgressDlg* scan_bar() const { return scan_bar_; }
  // The place of the preview pane, right of the lists.
  QWidget* preview_slot() const { return preview_slot_; }
  // The preview place beside the lists: opened when a file is previewed,
  // closed again for a new scan.
  void ShowPreviewSlot();
  void HidePreviewSlot();

 Q_SIGNALS:
  void backRequested();
  // "文件搜索": the filter dialog is wanted; its result goes to ApplySearch.
  void searchRequested();
  // From the lists' context menus and double-clicks: a real record (or a
  // view's directory as view reference and node).
  void previewRequested(quint32 volume, quint32 record);
  void openRequested(quint32 volume, quint32 record);
  void exportCurrentRequested(quint32 volume, quint32 record);
  void renameRequested(quint32 volume, quint32 record);

 private:
  void UpdateSelectionText();
  void UpdateButtons();
  void ShowPage(int32_t view);

  app::AppCore& core_;
  std::array<CFdrDlg*, 5> pages_{};
  std::array<QPushButton*, 5> view_buttons_{};
  int32_t current_view_ = -2;
  bool thumbnails_ = true;
  QWidget* views_ = nullptr;
  QWidget* buttons_ = nullptr;
  QWidget* pages_host_ = nullptr;
  QWidget* preview_slot_ = nullptr;
  QSplitter* split_ = nullptr;
  QWidget* top_space_ = nullptr;
  QWidget* bottom_space_ = nullptr;
  QLabel* selection_ = nullptr;
  QPushButton* details_ = nullptr;
  QPushButton* thumbs_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* export_ = nullptr;
  CScanProgressDlg* scan_bar_ = nullptr;
  QTimer* grew_ = nullptr;    // gathers the found-files volume's growth
  QTimer* checks_ = nullptr;  // gathers check-mark messages
};

}  // namespace trovium::ui
