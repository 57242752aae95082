#pragma once
// The main window: the recovery-mode menu, the device selection and the
// results, one panel at a time, with the version in the bottom bar. It
// starts the scan of the chosen entry and leaves it again, and on closing
// stops and joins every worker before the store goes.

#include <QWidget>
#include <string>

#include "platform/block_devices.h"
#include "store/file_filter.h"

class QLabel;
class QStackedWidget;
class QTimer;

namespace trovium::app {
class AppCore;
}

namespace trovium::ui {

class CBitMenuDlg;
class CDevSelDlg;
class CFdrexDlg;
class CMainMenuDlg;
class CPreviewChildDlg;
class QtNotifier;

inline constexpr char kVersionNumber[] = "6.2.9";

// The window's normal size and place on a screen of this size: width
// min(1110, w), height min(768, h - 40), centred across; at the top when the
// screen is at most 808 high, else centred down.
QRect NormalGeometry(const QRect& screen);

class CTroviumDlg : public QWidget {
  Q_OBJECT
 public:
  explicit CTroviumDlg(app::AppCore& core, const platform::BlockDeviceRoots& roots = {}, QWidget* parent = nullptr);
  ~CTroviumDlg() override;

  // Takes the normal size on its screen and shows the first panel ("ShowDev":
  // the device list, refreshed at once).
  void Start();
  // `trovium IMAGE`: the device panel in mode 6 with the image added and
  // selected; the scan starts when the user presses "下一步".
  bool OpenImage(const std::string& path);

  // The panels (tests and screenshots).
  CBitMenuDlg* bit_menu() const { return bit_menu_; }
  CMainMenuDlg* main_menu() const { return main_menu_; }
  CDevSelDlg* device_panel() const { return device_; }
  CFdrexDlg* results_panel() const { return results_; }
  CPreviewChildDlg* preview_pane() const { return preview_; }
  QWidget* CurrentPanel() const;
  int mode() const { return mode_; }

  // The steps of the workflow, as the buttons run them.
  void ShowMenu();
  void ChooseMode(int mode);
  void StartScan(bool by_double_click);
  void LeaveResults();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void OnMessage(int message, quint64 wparam, quint64 lparam);
  void ShowPanel(QWidget* panel);
  void WatchScan();
  // What the results' context menus, double-clicks and "文件搜索" ask for.
  void ConnectResultsActions();
  void PreviewRecord(quint32 volume, quint32 record);
  void OpenRecordAt(quint32 volume, quint32 record);
  void ExportRecordAt(quint32 volume, quint32 record);
  void Search();

  app::AppCore& core_;
  QtNotifier* notifier_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  CBitMenuDlg* bit_menu_ = nullptr;
  CMainMenuDlg* main_menu_ = nullptr;
  CDevSelDlg* device_ = nullptr;
  CFdrexDlg* results_ = nullptr;
  CPreviewChildDlg* preview_ = nullptr;
  FileFilter filter_;  // the search's current criteria
  QTimer* scan_watch_ = nullptr;
  int mode_ = 1;
  bool scanning_ = false;  // the results show a scan that has not ended
  bool closing_ = false;
};

}  // namespace trovium::ui
