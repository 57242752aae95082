// Plain versions of the workflow's dialogs: enough to drive the workflow end
// to end with the texts the user sees; the full dialogs replace the bodies of
// these functions without any change to their callers.
#include "ui/workflow_dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "export/output_checks.h"
#include "io/progress.h"
#include "platform/opener.h"
#include "ui/message_box.h"

// The full dialogs, where they are built in; the plain versions below stand
// in for any that is not.
#if __has_include("ui/export_dialog.h") && __has_include("ui/export_done_dialog.h") && \
    __has_include("ui/progress_dialog.h") && __has_include("ui/scan_progress_bar.h")
#define TROVIUM_FULL_DIALOGS 1
#include "ui/export_dialog.h"
#include "ui/export_done_dialog.h"
#include "ui/progress_dialog.h"
#include "ui/scan_progress_bar.h"
#else
// With 1, each function returns from its full-dialog block before reaching the plain code after
// it; the scan-bar functions are chosen by #if/#else instead.
#define TROVIUM_FULL_DIALOGS 0
#endif

namespace trovium::ui {

// --- messages ----------------------------------------------------------

WindowNotifier::WindowNotifier(QObject* parent) : QObject(parent) {}

// On the UI thread the signal is emitted directly, since a blocking queued call from the
// receiver's own thread would deadlock. From any other thread Send waits until the UI thread's
// slots have run, so the message has been handled when it returns.
void WindowNotifier::Send(int msg, uint64_t wparam, uint64_t lparam) {
  if (QThread::currentThread() == thread()) {
    Q_EMIT message(msg, wparam, lparam);
    return;
  }
  QMetaObject::invokeMethod(
      this, [this, msg, wparam, lparam]() { Q_EMIT message(msg, wparam, lparam); }, Qt::BlockingQueuedConnection);
}

// Always queued, even on the UI thread: the slots run on a later event-loop pass and Post returns
// at once. The values are captured by copy, so they outlive the caller.
void WindowNotifier::Post(int msg, uint64_t wparam, uint64_t lparam) {
  QMetaObject::invokeMethod(
      this, [this, msg, wparam, lparam]() { Q_EMIT message(msg, wparam, lparam); }, Qt::QueuedConnection);
}

// --- the export dialog -------------------------------------------------

std::optional<ExportChoice> AskExportChoice(QWidget* parent, const std::string& source_path, uint64_t total_bytes,
                                            const std::string& last_folder) {
#if TROVIUM_FULL_DIALOGS
  // The full dialog supplies all three choices; the plain path below fills in only the folder.
  CSaveParamDlg full(source_path, total_bytes, QString::fromStdString(last_folder), parent);
  if (full.exec() != QDialog::Accepted) return std::nullopt;
  return ExportChoice{full.Folder(), full.Overwrite(), full.ReadError()};
#endif
  // Every widget and layout below is parented to this stack dialog, so all of them are destroyed
  // when the function returns.
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("准备恢复文件"));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("请选择文件恢复到哪个目录:"), &dialog));
  auto* row = new QHBoxLayout;
  auto* folder = new QLineEdit(QString::fromStdString(last_folder), &dialog);
  auto* browse = new QPushButton(QStringLiteral("选择目录"), &dialog);
  row->addWidget(folder, 1);
  row->addWidget(browse);
  layout->addLayout(row);
  layout->addWidget(new QLabel(QStringLiteral("请勿将文件恢复到您需要恢复数据的分区，以免造成二次破坏！"), &dialog));
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("确定"), &dialog);
  auto* cancel = new QPushButton(QStringLiteral("取消"), &dialog);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // These lambdas capture locals by reference; that holds because the dialog and its connections
  // end with this function.
  QObject::connect(browse, &QPushButton::clicked, &dialog, [&]() {
    const QString chosen = QFileDialog::getExistingDirectory(&dialog, QStringLiteral("选择路径"), folder->text());
    if (!chosen.isEmpty()) folder->setText(chosen);
  });
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, &dialog, [&]() {
    // The check runs on every press of OK, against the source path and the bytes to write; only a
    // passing check accepts the dialog.
    const OutputCheckResult check = CheckOutputFolder(folder->text().toStdString(), source_path, total_bytes);
    if (!check.ok()) {
      ShowMessage(&dialog, check.text);  // the dialog stays open with its fields
      return;
    }
    dialog.accept();
  });
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Overwrite and read-error stay at their struct defaults (kOverwrite, kKeep); only the folder
  // text is taken from the dialog.
  ExportChoice choice;
  choice.folder = folder->text().toStdString();
  return choice;
}

// --- the export behind its progress dialog ------------------------------

namespace {

// Progress view for RunWithProgress: a modal dialog shown at construction, updated by Tick and
// hidden by Done. It lives on RunExport's stack for the whole run.
class ExportProgressView : public ProgressView {
 public:
  explicit ExportProgressView(QWidget* parent) : dialog_(parent) {
    dialog_.setWindowTitle(QStringLiteral("处理信息"));
    dialog_.setModal(true);
    auto* layout = new QVBoxLayout(&dialog_);
    title_ = new QLabel(&dialog_);
    bar_ = new QProgressBar(&dialog_);
    bar_->setRange(0, 100);
    layout->addWidget(title_);
    layout->addWidget(bar_);
    for (QLabel*& line : lines_) {
      line = new QLabel(&dialog_);
      layout->addWidget(line);
    }
    auto* quit = new QPushButton(QStringLiteral("退出"), &dialog_);
    layout->addWidget(quit, 0, Qt::AlignRight);
    // The button only raises stop_; the run ends when the next Tick returns false. Disabling the
    // button makes a second click do nothing.
    QObject::connect(quit, &QPushButton::clicked, &dialog_, [this, quit]() {
      stop_ = true;
      quit->setEnabled(false);
    });
    dialog_.resize(446, 190);
    dialog_.show();
  }

  bool Tick(const ProgressReport* report) override {
    // Only kind 3 carries export-copy figures; a null report or any other kind only pumps events.
    if (report != nullptr && report->reportKind == 3) {
      const ExportCopyProgress& p = report->exportCopy;
      title_->setText(QStringLiteral("正在恢复磁盘上的文件，请耐心等候！"));
      // Bytes are shown in whole MiB by shifting right 20 bits, e.g. 1610612736 bytes gives 1536.
      const uint64_t total_mb = p.total_bytes >> 20, copied_mb = p.copied_bytes >> 20;
      lines_[0]->setText(QString::fromUtf8(p.current_name));
      lines_[1]->setText(QStringLiteral("总拷贝数据(MB)： %1 / %2").arg(copied_mb).arg(total_mb));
      lines_[2]->setText(QStringLiteral("文件数： %1 / %2").arg(p.files_done).arg(p.total_files));
      lines_[3]->setText(QStringLiteral("当前文件拷贝数据(MB)： %1 / %2")
                             .arg(p.current_copied >> 20)
                             .arg(p.current_size >> 20));
      // The percent comes from the MiB figures, e.g. 768 of 1536 gives 50. A total under 1 MiB
      // leaves the bar unchanged rather than dividing by zero.
      if (total_mb != 0) bar_->setValue(static_cast<int>(copied_mb * 100 / total_mb));
    }
    // Pumping events here keeps the dialog painted and lets a quit click set stop_ between
    // reports.
    QCoreApplication::processEvents();
    return !stop_;
  }

  // The dialog is only hidden; it is destroyed with the view when RunExport returns.
  void Done(bool) override { dialog_.hide(); }

 private:
  QDialog dialog_;
  QLabel* title_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* lines_[4] = {};
  bool stop_ = false;
};

}  // namespace

bool RunExport(QWidget* parent, std::shared_ptr<ExportJob> job) {
#if TROVIUM_FULL_DIALOGS
  return RunExportWithDialog(parent, std::move(job), SaveAllToDirThread);
#endif
  ExportProgressView view(parent);
  return RunWithProgress(std::move(job), SaveAllToDirThread, view);
}

// --- the finished dialog -----------------------------------------------

void ShowExportDone(QWidget* parent, const std::string& summary, const std::string& export_root) {
#if TROVIUM_FULL_DIALOGS
  CSupportSoftDlg full(QString::fromStdString(summary), export_root, parent);
  full.exec();
  return;
#endif
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("恢复成功"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* text = new QLabel(QString::fromStdString(summary), &dialog);
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* buttons = new QHBoxLayout;
  auto* open = new QPushButton(QStringLiteral("前往导出文件夹"), &dialog);
  auto* close = new QPushButton(QStringLiteral("关闭"), &dialog);
  buttons->addStretch(1);
  buttons->addWidget(open);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  // export_root is the caller's string, captured by reference, and it outlives this modal call. An
  // empty root makes the button do nothing.
  QObject::connect(open, &QPushButton::clicked, &dialog, [&export_root]() {
    if (!export_root.empty()) platform::OpenWithDesktop(export_root);
  });
  QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
  dialog.exec();
}

// --- the scan progress bar ---------------------------------------------

namespace {

// Polls TakeProgress on a 200 ms timer. frozen_ is one flag, shared by the pause button and
// Freeze/Release.
class ScanBar : public QWidget {
 public:
  explicit ScanBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("scanProgressBar"));
    auto* layout = new QVBoxLayout(this);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    line1_ = new QLabel(this);
    line2_ = new QLabel(this);
    pause_ = new QPushButton(QStringLiteral("暂停扫描"), this);
    layout->addWidget(bar_);
    layout->addWidget(line1_);
    auto* row = new QHBoxLayout;
    row->addWidget(line2_, 1);
    row->addWidget(pause_);
    layout->addLayout(row);
    connect(pause_, &QPushButton::clicked, this, [this]() {
      // A user pause sets the same flag that Freeze tests, so while paused Freeze returns false
      // and the pause outlasts the export.
      frozen_ = !frozen_;
      pause_->setText(frozen_ ? QStringLiteral("继续扫描") : QStringLiteral("暂停扫描"));
    });
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this]() { Tick(); });
    timer->start(200);
  }

  // Returns the bar to running and empty for a new scan; this also clears any pause.
  void Reset() {
    frozen_ = false;
    pause_->setText(QStringLiteral("暂停扫描"));
    line1_->clear();
    line2_->clear();
    bar_->setValue(0);
  }
  // Returns true only when this call set the flag, so only that caller goes on to call Release.
  bool Freeze() {
    if (frozen_) return false;
    frozen_ = true;
    return true;
  }
  void Release() { frozen_ = false; }

 private:
  void Tick() {
    // While frozen or hidden nothing is taken from TakeProgress, and the labels keep their last
    // text.
    if (frozen_ || !isVisible()) return;
    ProgressReport r{};
    if (!TakeProgress(r)) return;
    // Kind 2 is scan progress, 1 the file-system counts and 11 a free title and text; any other
    // kind is taken and ignored.
    if (r.reportKind == 2) {
      const uint64_t total = r.scan.totalSectors;
      // done is clamped to total, so the figures and the percent never pass 100.
      const uint64_t done = r.scan.doneSectors < total ? r.scan.doneSectors : total;
      line1_->setText(QStringLiteral("正在扫描文件，如果已经找到您丢失的文件，可以立即恢复，不用等待扫描结束！"));
      // Sectors become MB by shifting right 11 bits (2048 sectors of 512 bytes per MiB): 4194304
      // sectors show as 2048.
      line2_->setText(QStringLiteral("扫描范围: %1(MB)/%2(MB)     发现文件数: %3     ")
                          .arg(done >> 11)
                          .arg(total >> 11)
                          .arg(r.scan.filesFound));
      // The bar moves only for totals above 2048 sectors; e.g. 1024 of 2048 MB sets it to 50.
      if (total > 2048 && (total >> 11) != 0) bar_->setValue(static_cast<int>((done >> 11) * 100 / (total >> 11)));
    } else if (r.reportKind == 1) {
      line1_->setText(QStringLiteral("正在解析磁盘上的文件，请耐心等候！"));
      line2_->setText(QStringLiteral("发现文件: %1   发现目录: %2       发现已删除文件: %3   发现已删除目录: %4")
                          .arg(r.fsList.existingFiles)
                          .arg(r.fsList.existingDirs)
                          .arg(r.fsList.deletedFiles)
                          .arg(r.fsList.deletedDirs));
    } else if (r.reportKind == 11) {
      line1_->setText(QString::fromUtf8(r.status.title));
      line2_->setText(QString::fromUtf8(r.status.text));
    }
  }

  QProgressBar* bar_ = nullptr;
  QLabel* line1_ = nullptr;
  QLabel* line2_ = nullptr;
  QPushButton* pause_ = nullptr;
  bool frozen_ = false;
};

}  // namespace

#if TROVIUM_FULL_DIALOGS
QWidget* MakeScanBar(QWidget* parent, std::function<app::ScanSession*()> session) {
  // An empty session function is passed on as a null session instead of being called.
  return new CScanProgressDlg(parent, [session]() { return SaveSourceOf(session ? session() : nullptr); });
}
// Each build makes a different class, so these casts hold only for widgets made by MakeScanBar in
// the same build.
void ResetScanBar(QWidget* bar) { static_cast<CScanProgressDlg*>(bar)->Reset(); }
bool FreezeScanBar(QWidget* bar) { return static_cast<CScanProgressDlg*>(bar)->Freeze(); }
void ReleaseScanBar(QWidget* bar) { static_cast<CScanProgressDlg*>(bar)->Release(); }
#else
QWidget* MakeScanBar(QWidget* parent, std::function<app::ScanSession*()>) { return new ScanBar(parent); }
void ResetScanBar(QWidget* bar) { static_cast<ScanBar*>(bar)->Reset(); }
bool FreezeScanBar(QWidget* bar) { return static_cast<ScanBar*>(bar)->Freeze(); }
void ReleaseScanBar(QWidget* bar) { static_cast<ScanBar*>(bar)->Release(); }
#endif

}  // namespace trovium::ui

namespace trovium::ui {

// --- questions of engine code ------------------------------------------

WindowPrompt::WindowPrompt(QObject* parent) : QObject(parent) {}

// The direct call avoids the deadlock of a blocking queued call on the UI thread. From a worker
// the caller waits, which keeps the lambdas' by-reference captures alive.
void WindowPrompt::OnUiThread(const std::function<void()>& f) {
  if (QThread::currentThread() == thread())
    f();
  else
    QMetaObject::invokeMethod(this, f, Qt::BlockingQueuedConnection);
}

void WindowPrompt::Inform(const std::string& text, const std::string& title) {
  OnUiThread([&]() {
    QMessageBox box(QMessageBox::Information, QString::fromStdString(title.empty() ? ProgramTitle() : title),
                    QString::fromStdString(text), QMessageBox::NoButton, QApplication::activeWindow());
    box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.exec();
  });
}

bool WindowPrompt::Ask(const std::string& text, const std::string& title) {
  bool yes = false;
  OnUiThread([&]() {
    (void)title;
    // title has no effect here; the answer comes from AskYesNo.
    yes = AskYesNo(QApplication::activeWindow(), text);
  });
  return yes;
}

PromptAnswer WindowPrompt::AskYesNoCancel(const std::string& text, const std::string& title) {
  // The result stays kCancel unless yes or no was clicked; Escape clicks the cancel button.
  PromptAnswer answer = PromptAnswer::kCancel;
  OnUiThread([&]() {
    QMessageBox box(QMessageBox::Question, QString::fromStdString(title.empty() ? ProgramTitle() : title),
                    QString::fromStdString(text), QMessageBox::NoButton, QApplication::activeWindow());
    QPushButton* yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setEscapeButton(cancel);
    box.exec();
    answer = box.clickedButton() == yes ? PromptAnswer::kYes : box.clickedButton() == no ? PromptAnswer::kNo
                                                                                         : PromptAnswer::kCancel;
  });
  return answer;
}

}  // namespace trovium::ui
