#pragma once
// The results panel: what the scan found as a tree with check boxes, the
// selection summary, "上一步" and "导出", and the scan progress bar below
// while the scan runs.

#include <QWidget>
#include <cstdint>
#include <string>

class QLabel;
class QPushButton;
class QTimer;
class QTreeView;

namespace trovium::app {
class AppCore;
}

namespace trovium::ui {

class CScanProgressDlg;
class StoreTreeModel;

// The selection summary for `files` checked files of `bytes` bytes.
std::string SelectionText(uint32_t files, uint64_t bytes);

class CFdrexDlg : public QWidget {
  Q_OBJECT
 public:
  explicit CFdrexDlg(app::AppCore& core, QWidget* parent = nullptr);

  // A scan started: empty tree, the summary text reset, only the scan
  // progress bar shown.
  void ResetForScan();
  // The store holds its first results: the tree above the progress bar.
  void ShowScanningLayout();
  // Post-scan processing: the tree is not usable meanwhile.
  void SetViewsEnabled(bool enabled);
  // The scan is over: the progress bar goes.
  void ShowFinishedLayout();
  // A message of the store (1225 to 1231).
  void OnStoreMessage(int message);

  // "导出": the export of everything checked.
  void Export();

  bool ScanBarShown() const;
  QTreeView* tree() const { return tree_; }
  StoreTreeModel* model() const { return model_; }
  QLabel* selection_label() const { return selection_; }
  QPushButton* export_button() const { return export_; }
  QPushButton* back_button() const { return back_; }
  CScanProgressDlg* scan_bar() const { return scan_bar_; }

 Q_SIGNALS:
  void backRequested();

 private:
  void UpdateSelectionText();

  app::AppCore& core_;
  StoreTreeModel* model_ = nullptr;
  QWidget* views_ = nullptr;
  QWidget* top_space_ = nullptr;
  QWidget* bottom_space_ = nullptr;
  QTreeView* tree_ = nullptr;
  QLabel* selection_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* export_ = nullptr;
  CScanProgressDlg* scan_bar_ = nullptr;
  QTimer* grew_ = nullptr;       // gathers the store's growth messages
  QTimer* checks_ = nullptr;     // gathers check-mark messages
};

}  // namespace trovium::ui
