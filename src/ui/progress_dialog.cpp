#include "ui/progress_dialog.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <thread>

namespace trovium::ui {
namespace {

constexpr int kWidth = 446, kHeight = 190;
constexpr int kLeft = 17, kLineWidth = 411, kLineHeight = 20;

void CentreOnScreen(QWidget* w) {
  QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
}

}  // namespace

CProgressDlg::CProgressDlg(std::atomic<int>* control, Feed feed, QWidget* parent, bool stoppable)
    : QDialog(parent), control_(control), feed_(feed), stoppable_(stoppable) {
  setObjectName(QStringLiteral("progressDialog"));
  setWindowTitle(QStringLiteral("处理信息"));
  setModal(true);
  setFixedSize(kWidth, kHeight);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("progressTitle"));
  for (QLabel*& line : lines_) {
    line = new QLabel(this);
    line->setObjectName(QStringLiteral("progressLine"));
    line->setTextFormat(Qt::PlainText);
  }
  title_->setTextFormat(Qt::PlainText);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  exit_ = new QPushButton(QStringLiteral("退出"), this);
  exit_->setAutoDefault(false);
  pause_ = new QPushButton(QStringLiteral("暂停"), this);  // kept for its layout, never offered
  connect(exit_, &QPushButton::clicked, this, &CProgressDlg::ExitPressed);

  // Nothing until the first record tells what is going on.
  bar_->hide();
  exit_->hide();
  pause_->hide();
  PlaceControls();

  if (feed_ == Feed::kMailbox) ClearProgress();
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, &CProgressDlg::Tick);
  timer_.start();
  CentreOnScreen(this);
}

void CProgressDlg::Tick() {
  if (closing_) return;
  const int c = control_ ? control_->load() : kWorkerFinished;
  if (c == kWorkerStop || c == kWorkerFinished) {
    if (feed_ == Feed::kHandedIn) return;  // closed when the watcher has ended
    // Give the worker a moment to post its last record, then close.
    closing_ = true;
    timer_.stop();
    QTimer::singleShot(200, this, [this] { done(QDialog::Accepted); });
    return;
  }
  if (feed_ != Feed::kMailbox) return;
  ProgressReport report{};
  if (TakeProgress(report)) ShowReport(report);
}

void CProgressDlg::WorkerEnded() {
  closing_ = true;
  timer_.stop();
  done(QDialog::Accepted);
}

void CProgressDlg::reject() {
  // Esc and the window's close button mean "退出"; a worker that cannot be
  // stopped keeps its dialog.
  if (stoppable_ && exit_->isEnabled()) ExitPressed();
}

void CProgressDlg::ExitPressed() {
  if (!stoppable_) return;
  if (control_) {
    int running = kWorkerRunning;
    control_->compare_exchange_strong(running, kWorkerStop);
  }
  exit_->setEnabled(false);
  pause_->setEnabled(false);
}

void CProgressDlg::Layout(uint32_t kind) {
  shown_kind_ = kind;
  shown_ = app::ProgressLines{};
  bar_->setVisible(app::DialogShowsBar(kind));
  for (QLabel* line : lines_) line->clear();
  exit_->setVisible(stoppable_);
  pause_->hide();
  setFixedSize(kWidth, kHeight);
  PlaceControls();
  CentreOnScreen(this);
}

void CProgressDlg::ShowReport(const ProgressReport& report) {
  if (report.reportKind == kProgressEmpty) return;
  if (report.reportKind != shown_kind_) Layout(report.reportKind);
  shown_ = app::DialogProgressLines(report, shown_);
  title_->setText(QString::fromStdString(shown_.title));
  for (size_t i = 0; i < lines_.size(); ++i) {
    lines_[i]->setText(i < shown_.lines.size() ? QString::fromStdString(shown_.lines[i]) : QString());
  }
  if (shown_.bar >= 0) bar_->setValue(shown_.bar);
  FitWidth();
}

// The dialog keeps its size unless a line would be cut off (a huge count, a
// long file name): then it widens for that line, up to the screen's width.
void CProgressDlg::FitWidth() {
  int widest = kLineWidth;
  for (QLabel* label : lines_) widest = std::max(widest, label->fontMetrics().horizontalAdvance(label->text()) + 4);
  widest = std::max(widest, title_->fontMetrics().horizontalAdvance(title_->text()) + 4);
  int width = std::max(kWidth, widest + 2 * kLeft);
  if (QScreen* screen = this->screen()) width = std::min(width, screen->availableGeometry().width());
  if (width == this->width()) return;
  setFixedSize(width, kHeight);
  PlaceControls();
  CentreOnScreen(this);
}

void CProgressDlg::PlaceControls() {
  const int line_width = width() - 2 * kLeft;
  title_->setGeometry(kLeft, 14, line_width, 22);
  const int top = app::DialogShowsBar(shown_kind_) ? 70 : 45;
  for (size_t i = 0; i < lines_.size(); ++i) {
    lines_[i]->setGeometry(kLeft, top + static_cast<int>(i) * kLineHeight, line_width, 18);
  }
  bar_->setGeometry(kLeft, 45, line_width, 20);
  exit_->setGeometry(width() - 86, 150, 70, 25);
  pause_->setGeometry(width() - 166, 150, 70, 25);
}

namespace {

// The watcher's view: every record goes to the dialog on the UI thread.
class HandOnView : public ProgressView {
 public:
  explicit HandOnView(CProgressDlg* dialog) : dialog_(dialog) {}
  bool Tick(const ProgressReport* report) override {
    if (report) {
      const ProgressReport copy = *report;
      CProgressDlg* dialog = dialog_;
      QMetaObject::invokeMethod(dialog, [dialog, copy] { dialog->ShowReport(copy); }, Qt::QueuedConnection);
    }
    return true;  // "退出" writes the control word itself
  }

 private:
  CProgressDlg* dialog_;
};

}  // namespace

bool RunExportWithDialog(QWidget* parent, std::shared_ptr<ExportJob> job, ExportWorker worker, bool* refused) {
  if (refused) *refused = false;
  if (!job || !worker) return false;
  CProgressDlg dialog(&job->control, CProgressDlg::Feed::kHandedIn, parent);
  std::atomic<bool> completed{false};
  std::atomic<bool> started{true};
  // The dialog outlives the watcher: it is joined below, and it ends by
  // handing the dialog its last call, which is what closes it.
  std::thread watcher([&] {
    HandOnView view(&dialog);
    completed = RunWithProgress(job, std::move(worker), view);
    // A refused run leaves the control word as it was: running.
    if (!completed && job->control.load() == kWorkerRunning) started = false;
    QMetaObject::invokeMethod(&dialog, [&dialog] { dialog.WorkerEnded(); }, Qt::QueuedConnection);
  });
  dialog.exec();
  watcher.join();  // it has handed in its last call: it is ending
  if (refused) *refused = !started.load();
  return completed.load();
}

}  // namespace trovium::ui
