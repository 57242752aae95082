#include "ui/scan_progress_bar.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <memory>
#include <thread>

#include "app/scan_session.h"
#include "core/user_prompt.h"
#include "rebuild/scan_data_hooks.h"
#include "scan/scan_clock.h"
#include "ui/progress_dialog.h"

namespace trovium::ui {
namespace {

constexpr char kPauseText[] = "暂停扫描";
constexpr char kResumeText[] = "继续扫描";
constexpr char kPauseFirstText[] = "请先点\"暂停扫描\"按钮，暂停扫描后再使用此功能！";

}  // namespace

std::optional<ScanSaveSource> SaveSourceOf(app::ScanSession* session) {
  if (!session || !session->started()) return std::nullopt;
  ScanSaveSource source;
  source.path = session->scan_data_file().empty() ? DefaultScanDataPath() : session->scan_data_file();
  // The name the session offers saved scans under, so this save is offered
  // again when the same device is scanned.
  const app::ScanRequest& request = session->request();
  source.disk_name = request.scan_data_disk_name.empty()
                         ? app::ScanDataDiskName(request.source.device_path, request.source.view_start)
                         : request.scan_data_disk_name;
  ScanParameter& scan = session->scan();
  source.order = scan.order ? scan.order : &CurrentChunkOrder();
  source.hits = scan.hits ? scan.hits : &CurrentHitStore();
  return source;
}

CScanProgressDlg::CScanProgressDlg(QWidget* parent, SaveSourceFn save_source)
    : QWidget(parent), save_source_(std::move(save_source)) {
  setObjectName(QStringLiteral("scanProgressBar"));
  setMinimumSize(600, 80);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  bar_->setTextVisible(false);
  bar_->setFixedHeight(14);
  line1_ = new QLabel(this);
  line2_ = new QLabel(this);
  for (QLabel* line : {line1_, line2_}) {
    line->setObjectName(QStringLiteral("scanLine"));
    line->setTextFormat(Qt::PlainText);
    // A long line is cut at the panel's edge rather than widening the window.
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }
  pause_ = new QPushButton(QString::fromUtf8(kPauseText), this);
  save_ = new QPushButton(QStringLiteral("保存进度"), this);
  analyse_ = new QPushButton(QStringLiteral("分析数据"), this);
  analyse_->hide();

  auto* text = new QVBoxLayout;
  text->setSpacing(4);
  text->addWidget(bar_);
  text->addWidget(line1_);
  text->addWidget(line2_);
  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(4);
  buttons->addWidget(pause_);
  buttons->addWidget(save_);
  buttons->addWidget(analyse_);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 6, 8, 6);
  layout->addLayout(text, 1);
  layout->addLayout(buttons);

  connect(pause_, &QPushButton::clicked, this, &CScanProgressDlg::PausePressed);
  connect(save_, &QPushButton::clicked, this, &CScanProgressDlg::SavePressed);
  connect(analyse_, &QPushButton::clicked, this, &CScanProgressDlg::AnalysePressed);
  timer_.setInterval(200);
  connect(&timer_, &QTimer::timeout, this, &CScanProgressDlg::Tick);
}

void CScanProgressDlg::Reset() {
  pause_->setText(QString::fromUtf8(kPauseText));
  line1_->clear();
  line2_->clear();
  bar_->setValue(0);
  shown_ = app::ProgressLines{};
  paused_ = false;
  frozen_ = false;
}

// Only a visible bar takes records: hidden, it would steal them from the
// progress dialog.
void CScanProgressDlg::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_.start();
}

void CScanProgressDlg::hideEvent(QHideEvent* event) {
  timer_.stop();
  QWidget::hideEvent(event);
}

void CScanProgressDlg::Tick() {
  if (frozen_) return;
  ProgressReport report{};
  if (!TakeProgress(report)) return;
  shown_ = app::ScanBarProgressLines(report, shown_);
  line1_->setText(shown_.lines.size() > 0 ? QString::fromStdString(shown_.lines[0]) : QString());
  line2_->setText(shown_.lines.size() > 1 ? QString::fromStdString(shown_.lines[1]) : QString());
  if (shown_.bar >= 0) bar_->setValue(shown_.bar);
}

bool CScanProgressDlg::Freeze() {
  if (frozen_) return false;
  frozen_ = true;
  return true;
}

void CScanProgressDlg::Release() { frozen_ = false; }

void CScanProgressDlg::PausePressed() {
  if (!paused_) {
    // The scan threads go on; only the clock and the display stop.
    frozen_ = true;
    paused_ = true;
    PauseScan();
    pause_->setText(QString::fromUtf8(kResumeText));
  } else {
    ResumeScan();
    paused_ = false;
    frozen_ = false;
    pause_->setText(QString::fromUtf8(kPauseText));
  }
}

void CScanProgressDlg::SavePressed() {
  const bool froze = Freeze();
  bool written = false;
  const std::optional<ScanSaveSource> source = save_source_ ? save_source_() : std::nullopt;
  if (source && source->order && source->hits) {
    auto job = std::make_shared<ScanDataSaveJob>();
    job->path = source->path;
    // The save cannot be interrupted halfway, so its dialog offers no "退出".
    CProgressDlg dialog(&job->result, CProgressDlg::Feed::kMailbox, window(), /*stoppable=*/false);
    // The copy of the scan is taken on the worker too: with many hits it is long.
    std::thread worker([job, s = *source] {
      try {
        job->saved = TakeSavedScan(s.disk_name, *s.order, *s.hits);
      } catch (...) {
        job->result.store(2);  // no memory for the copy: nothing written
        return;
      }
      // Once the scan has ended its chunk map is gone and the file writer
      // would write nothing and answer yes: that is no saved scan.
      if (job->saved.map.empty()) {
        job->result.store(2);
        return;
      }
      SaveDiskScanDataThread(*job);
    });
    dialog.exec();
    worker.join();  // the result is its last step
    written = job->result.load() == 3;
  }
  if (froze) Release();
  Q_EMIT saveFinished(written);
  GetUserPrompt().Inform(written ? kSaveScanDoneText : kSaveScanFailedText, "");
}

void CScanProgressDlg::AnalysePressed() {
  if (!frozen_) GetUserPrompt().Inform(kPauseFirstText, "");
}

}  // namespace trovium::ui
