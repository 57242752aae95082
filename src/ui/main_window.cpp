/*
 * Hosts the menu, device and results panels in one stacked widget and moves between them. A mode
 * choice prepares and refreshes the device panel. A start request checks the entry, opens and
 * closes the source once, may edit the settings, starts the scan and shows the results. The store
 * and the preview worker post messages through a QtNotifier, which OnMessage dispatches, while a
 * 250 ms timer polls the scan session for its end. The notifier is registered in the constructor
 * and unregistered in the destructor; closeEvent stops the scan and runs the core's shutdown
 * before accepting.
 */
#include "ui/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "app/app_core.h"
#include "app/source_choice.h"
#include "core/report.h"
#include "core/soft_config.h"
#include "io/recovery_mode.h"
#include "platform/source_file.h"
#include "scan/job_state.h"
#include "ui/device_panel.h"
#include "ui/message_box.h"
#include "ui/mode_menu.h"
#include "ui/file_filter_dialog.h"
#include "ui/preview_pane.h"
#include "ui/record_actions.h"
#include "ui/rename_dialog.h"
#include "ui/results_panel.h"
#include "ui/scan_progress_bar.h"
#include "ui/scan_settings_dialog.h"
#include "ui/qt_bridge.h"

namespace trovium::ui {

namespace {
constexpr char kKeepWaitingQuestion[] = "正在扫描丢失的数据，强烈建议您再等几分钟看看扫描情况！是否再等几分钟？";
constexpr int kModeChoiceEvent = 27;
constexpr int kScanStartEvent = 12;
}  // namespace

// A 1920x1080 screen at the origin gives w 1110, h 768, x 405 and y 156 (centred, since 1080 >
// 808). A 1366x768 screen gives w 1110, h 728, x 128 and y 0.
QRect NormalGeometry(const QRect& screen) {
  const int w = std::min(1110, screen.width());
  const int h = std::min(768, screen.height() - 40);
  const int x = screen.x() + (screen.width() - w) / 2;
  const int y = screen.height() <= 808 ? screen.y() : screen.y() + (screen.height() - h) / 2;
  return QRect(x, y, w, h);
}

CTroviumDlg::CTroviumDlg(app::AppCore& core, const platform::BlockDeviceRoots& roots, QWidget* parent)
    : QWidget(parent), core_(core) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QString::fromStdString(core_.ProductName()));
  setMinimumSize(800, 600);

  // The notifier is a child of this window, so Qt deletes it after the destructor body has run;
  // the destructor must first remove it from the store and the preview worker.
  notifier_ = new QtNotifier(this);
  connect(notifier_, &QtNotifier::message, this, &CTroviumDlg::OnMessage);
  core_.store().RegisterWindow(notifier_);
  core_.store().SetMainWindow(notifier_);
  // The preview worker's answers (thumbnails ready) come here too.
  core_.preview().SetWindow(notifier_);
  // Installed as the shared notifier; the destructor clears it only while it is still this one.
  SetNotifier(notifier_);

  auto* layout = new QVBoxLayout(this);
  stack_ = new QStackedWidget(this);
  bit_menu_ = new CBitMenuDlg(stack_);
  main_menu_ = new CMainMenuDlg(stack_);
  device_ = new CDevSelDlg(core_, stack_);
  device_->SetDeviceRoots(roots);
  results_ = new CFdrexDlg(core_, stack_);
  // ShowPanel selects panels by widget, not by index, so this order only decides the first current
  // panel, the bit menu, until Start picks one.
  for (QWidget* w : {static_cast<QWidget*>(bit_menu_), static_cast<QWidget*>(main_menu_),
                     static_cast<QWidget*>(device_), static_cast<QWidget*>(results_)})
    stack_->addWidget(w);
  layout->addWidget(stack_, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  auto* version = new QLabel(QStringLiteral("版本： V%1").arg(QString::fromUtf8(kVersionNumber)), this);
  version->setObjectName(QStringLiteral("versionText"));
  bottom->addWidget(version);
  layout->addLayout(bottom);

  connect(bit_menu_, &CBitMenuDlg::modeChosen, this, &CTroviumDlg::ChooseMode);
  connect(main_menu_, &CMainMenuDlg::modeChosen, this, &CTroviumDlg::ChooseMode);
  connect(device_, &CDevSelDlg::backRequested, this, &CTroviumDlg::ShowMenu);
  connect(device_, &CDevSelDlg::startRequested, this, &CTroviumDlg::StartScan);
  connect(results_, &CFdrexDlg::backRequested, this, &CTroviumDlg::LeaveResults);
  ConnectResultsActions();

  // The timer stays idle until StartScan succeeds, and WatchScan stops it once the scan is done.
  scan_watch_ = new QTimer(this);
  scan_watch_->setInterval(250);
  connect(scan_watch_, &QTimer::timeout, this, &CTroviumDlg::WatchScan);
}

CTroviumDlg::~CTroviumDlg() {
  core_.store().UnregisterWindow(notifier_);
  core_.store().SetMainWindow(nullptr);
  core_.preview().SetWindow(nullptr);
  if (GetNotifier() == notifier_) SetNotifier(nullptr);
}

void CTroviumDlg::ConnectResultsActions() {
  // The preview pane sits edge to edge inside the results panel's slot widget. It must exist
  // before StartScan calls Clear on it and before its signals are connected below.
  preview_ = new CPreviewChildDlg(results_->preview_slot());
  auto* slot_layout = new QVBoxLayout(results_->preview_slot());
  slot_layout->setContentsMargins(0, 0, 0, 0);
  slot_layout->addWidget(preview_);
  connect(results_, &CFdrexDlg::previewRequested, this, &CTroviumDlg::PreviewRecord);
  connect(results_, &CFdrexDlg::openRequested, this, &CTroviumDlg::OpenRecordAt);
  connect(results_, &CFdrexDlg::exportCurrentRequested, this, &CTroviumDlg::ExportRecordAt);
  connect(results_, &CFdrexDlg::renameRequested, this,
          [this](quint32 volume, quint32 record) { RenameRecord(this, core_.store(), volume, record); });
  connect(results_, &CFdrexDlg::searchRequested, this, &CTroviumDlg::Search);
  connect(preview_, &CPreviewChildDlg::OpenRequested, this, &CTroviumDlg::OpenRecordAt);
  connect(preview_, &CPreviewChildDlg::ExportRequested, this, &CTroviumDlg::ExportRecordAt);
}

void CTroviumDlg::PreviewRecord(quint32 volume, quint32 record) {
  // The slot is shown before the pane is filled.
  results_->ShowPreviewSlot();
  preview_->Preview(core_.preview(), volume, record, RecordHeaderText(core_.store(), volume, record));
}

namespace {
// While one record is copied the scan bar stands still.
ScanDisplayHold HoldScanBar(CScanProgressDlg* bar) {
  return ScanDisplayHold{[bar] { return bar->Freeze(); }, [bar] { bar->Release(); }};
}
}  // namespace

void CTroviumDlg::OpenRecordAt(quint32 volume, quint32 record) {
  OpenRecord(this, core_, volume, record, {}, HoldScanBar(results_->scan_bar()));
}

void CTroviumDlg::ExportRecordAt(quint32 volume, quint32 record) {
  ExportRecord(this, core_, volume, record, HoldScanBar(results_->scan_bar()));
}

void CTroviumDlg::Search() {
  // The dialog edits a copy, so a cancel leaves the current criteria and the shown results
  // untouched.
  FileFilter chosen = filter_;
  if (!RunFileFilterDialog(this, chosen)) return;
  filter_ = chosen;
  results_->ApplySearch(filter_);
}

QWidget* CTroviumDlg::CurrentPanel() const { return stack_->currentWidget(); }

void CTroviumDlg::ShowPanel(QWidget* panel) { stack_->setCurrentWidget(panel); }

void CTroviumDlg::Start() {
  // Falls back to the primary screen while the window has none; with no screen at all the geometry
  // is left as it is.
  QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) setGeometry(NormalGeometry(screen->geometry()));
  if (IsSoftCfgOn("ShowDev")) {
    // No menu: the whole disks, straight away, and nothing to go back to.
    mode_ = kModeDisk;
    ReportEvent(kModeChoiceEvent, RecoveryModeName(mode_));
    // Passes false, which matches what ChooseMode and OpenImage would pass while "ShowDev" is on.
    device_->Prepare(mode_, false);
    ShowPanel(device_);
    show();
    // Deferred to the event loop, so Refresh runs after show() and after Start has returned.
    QTimer::singleShot(0, device_, &CDevSelDlg::Refresh);
    return;
  }
  ShowMenu();
  show();
}

void CTroviumDlg::ShowMenu() {
  ShowPanel(IsSoftCfgOn("NewMenu") ? static_cast<QWidget*>(bit_menu_) : static_cast<QWidget*>(main_menu_));
}

void CTroviumDlg::ChooseMode(int mode) {
  // The mode is stored before Prepare and the report use it.
  mode_ = mode;
  ReportEvent(kModeChoiceEvent, RecoveryModeName(mode_));
  device_->Prepare(mode_, !IsSoftCfgOn("ShowDev"));
  ShowPanel(device_);
  device_->Refresh();
}

bool CTroviumDlg::OpenImage(const std::string& path) {
  // The mode choice is reported only when the mode changes to disk, so opening an image in disk
  // mode reports nothing more.
  if (mode_ != kModeDisk) ReportEvent(kModeChoiceEvent, RecoveryModeName(kModeDisk));
  mode_ = kModeDisk;
  device_->Prepare(mode_, !IsSoftCfgOn("ShowDev"));
  ShowPanel(device_);
  return device_->AddImage(path);
}

void CTroviumDlg::StartScan(bool by_double_click) {
  const DeviceEntry* entry = device_->Selected();
  // Checks run in this order: the core's refusal first, then a scan that is still running. Any
  // refusal shows its text and starts nothing.
  app::ScanRefusal refusal = core_.CheckScanStart(entry);
  // The last scan's threads may not have announced themselves yet: its
  // session says whether it has ended.
  if (refusal == app::ScanRefusal::kNone && core_.scan() != nullptr && !core_.scan()->Done())
    refusal = app::ScanRefusal::kWorkersBusy;
  if (refusal != app::ScanRefusal::kNone) {
    ShowMessage(this, app::ScanRefusalText(refusal));
    return;
  }
  // Only a double-click start asks for confirmation; "No" ends here before anything is reported.
  if (by_double_click && !AskYesNo(this, app::ScanNowQuestion(*entry))) return;
  ReportEvent(kScanStartEvent, app::ScanStartReportText(*entry));
  app::ScanRequest request = core_.MakeScanRequest(*entry, mode_);
  // Say at once, and how to get access, when the source cannot be read:
  // the program itself never asks for more rights.
  const std::string& path = request.source.device_path;
  const platform::SourceOpenResult open = platform::OpenSourceReadOnly(path);
  if (open.fd < 0) {
    ShowMessage(this, open.error == platform::OpenError::kPermission && open.is_block_device
                          ? app::DeviceAccessText(path)
                          : std::string(app::kOpenFileFailedText));
    return;
  }
  // The descriptor only proved that the source can be read; it is closed before the scan opens the
  // source on its own.
  platform::CloseSource(open.fd);
  // While "启用扫描参数设置" is set the user may change the prepared block;
  // "关闭" keeps it as prepared.
  if (ScanSettingsEnabled()) {
    // A cancelled dialog returns no value, so the prepared settings are kept and the scan still
    // starts.
    if (std::optional<ScanSettings> chosen = RunScanSettingsDialog(this, core_.PreparedSettings(request), request.mode))
      request.settings = *chosen;
  }
  // A start the core rejects at this point is shown with the busy-workers text.
  if (!core_.StartScan(request)) {
    ShowMessage(this, app::ScanRefusalText(app::ScanRefusal::kWorkersBusy));
    return;
  }
  // scanning_ must be set before the timer starts, or WatchScan returns at once. The reset and
  // Clear remove everything left from the previous scan.
  scanning_ = true;
  results_->ResetForScan();
  preview_->Clear();
  results_->HidePreviewSlot();
  ShowPanel(results_);
  scan_watch_->start();
}

void CTroviumDlg::LeaveResults() {
  // The question is asked only while ScanState() is 0. "Yes" stays on the results with the scan
  // running; "No", or any other state, stops the scan and goes back to the device panel.
  if (core_.ScanState() == 0 && AskYesNo(this, kKeepWaitingQuestion)) return;
  core_.StopScan();
  ShowPanel(device_);
}

// The end of a scan seen from here: the finished layout (when the message of
// the post-scan step did not bring it), and a source that could not be read.
void CTroviumDlg::WatchScan() {
  const app::ScanSession* scan = core_.scan();
  // Runs every 250 ms and returns until the session reports Done. Clearing scanning_ and stopping
  // the timer means the end is handled once.
  if (!scanning_ || scan == nullptr || !scan->Done()) return;
  scanning_ = false;
  scan_watch_->stop();
  if (results_->ScanBarShown()) results_->ShowFinishedLayout();
  // No access message once closing has begun, because the window is already hidden by then.
  if (scan->open_failed() && !closing_) {
    const std::string& path = scan->request().source.device_path;
    ShowMessage(this, app::DeviceAccessText(path));
  }
}

void CTroviumDlg::OnMessage(int message, quint64 wparam, quint64 lparam) {
  switch (message) {
    case kMsgFirstFoundFile:
      // Ignored after WatchScan has handled the end, so a late message cannot bring the scanning
      // layout back over the finished one.
      if (scanning_) results_->ShowScanningLayout();
      break;
    case kMsgPostScanBefore:
      results_->SetViewsEnabled(false);
      break;
    case kMsgPostScanAfter:
      results_->ShowFinishedLayout();
      results_->AnnounceRebuiltVideos();
      break;
    case kMsgPreviewBlock:
      preview_->TakeFromWorker(core_.preview());
      break;
    default:
      // Every other message goes to the results panel with its parameters unchanged.
      results_->OnStoreMessage(message, wparam, lparam);
      break;
  }
}

void CTroviumDlg::closeEvent(QCloseEvent* event) {
  // A second close, for example one delivered by processEvents during Shutdown, is accepted at
  // once, without asking and without shutting down again.
  if (closing_) {
    event->accept();
    return;
  }
  // The question is asked only while ScanState() is 0 and the results panel with its scan bar is
  // on screen; "Yes" cancels the close.
  if (core_.ScanState() == 0 && CurrentPanel() == results_ && results_->ScanBarShown()) {
    if (AskYesNo(this, kKeepWaitingQuestion)) {
      event->ignore();
      return;
    }
    core_.StopScan();
  }
  // closing_ is set before Shutdown runs, so close events and timer ticks processed inside it see
  // that the window is going away.
  closing_ = true;
  hide();
  // Every worker stopped and joined before the store goes; events keep
  // flowing meanwhile, so a worker waiting on this thread is answered.
  core_.Shutdown([]() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
  scan_watch_->stop();
  event->accept();
}

}  // namespace trovium::ui
