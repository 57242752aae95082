#include "ui/results_panel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/app_core.h"
#include "core/notifier.h"
#include "core/report.h"
#include "core/user_prompt.h"
#include "export/export_engine.h"
#include "ui/message_box.h"
#include "ui/store_tree_model.h"
#include "ui/export_dialog.h"
#include "ui/export_done_dialog.h"
#include "ui/progress_dialog.h"
#include "ui/scan_progress_bar.h"

namespace trovium::ui {

namespace {
constexpr char kChooseFilesText[] = "请勾选您需要恢复的文件，然后点\"导出\"按钮。";
}

std::string SelectionText(uint32_t files, uint64_t bytes) {
  const QString n = QString::number(files);
  QString text;
  if (bytes > 0x40000000ull)
    text = QStringLiteral("您选择了%1个文件，共%2 GB数据").arg(n, QString::number(double(bytes >> 20) / 1024, 'f', 2));
  else if (bytes > 0x100000ull)
    text = QStringLiteral("您选择了%1个文件，共%2 MB数据").arg(n, QString::number(double(bytes >> 10) / 1024, 'f', 2));
  else if (bytes > 1024)
    text = QStringLiteral("您选择了%1个文件，共%2 KB数据").arg(n, QString::number(double(bytes) / 1024, 'f', 2));
  else if (bytes > 0)
    text = QStringLiteral("您选择了%1个文件，共%2 B数据").arg(n, QString::number(bytes));
  else
    return kChooseFilesText;
  return text.toStdString();
}

CFdrexDlg::CFdrexDlg(app::AppCore& core, QWidget* parent) : QWidget(parent), core_(core) {
  setObjectName(QStringLiteral("resultsPanel"));
  auto* layout = new QVBoxLayout(this);
  top_space_ = new QWidget(this);
  bottom_space_ = new QWidget(this);
  for (QWidget* w : {top_space_, bottom_space_}) w->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

  views_ = new QWidget(this);
  auto* views_layout = new QVBoxLayout(views_);
  views_layout->setContentsMargins(0, 0, 0, 0);
  tree_ = new QTreeView(views_);
  model_ = new StoreTreeModel(core_.store(), this);
  tree_->setModel(model_);
  tree_->setUniformRowHeights(true);
  tree_->header()->setSectionResizeMode(StoreTreeModel::kName, QHeaderView::Stretch);
  tree_->header()->setStretchLastSection(false);
  tree_->header()->resizeSection(StoreTreeModel::kSize, 110);
  tree_->header()->resizeSection(StoreTreeModel::kState, 80);
  views_layout->addWidget(tree_, 1);
  auto* row = new QHBoxLayout;
  selection_ = new QLabel(QString::fromUtf8(kChooseFilesText), views_);
  selection_->setObjectName(QStringLiteral("selectionText"));
  back_ = new QPushButton(QStringLiteral("上一步"), views_);
  export_ = new QPushButton(QStringLiteral("导出"), views_);
  row->addWidget(selection_, 1);
  row->addWidget(back_);
  row->addWidget(export_);
  views_layout->addLayout(row);

  scan_bar_ = new CScanProgressDlg(this, [this]() { return SaveSourceOf(core_.scan()); });
  layout->addWidget(top_space_);
  layout->addWidget(views_, 1);
  layout->addWidget(scan_bar_);
  layout->addWidget(bottom_space_);

  grew_ = new QTimer(this);
  grew_->setSingleShot(true);
  grew_->setInterval(300);
  connect(grew_, &QTimer::timeout, this, [this]() { model_->StoreGrew(); });
  checks_ = new QTimer(this);
  checks_->setSingleShot(true);
  checks_->setInterval(50);
  connect(checks_, &QTimer::timeout, this, [this]() {
    model_->ChecksChanged();
    UpdateSelectionText();
  });
  connect(back_, &QPushButton::clicked, this, &CFdrexDlg::backRequested);
  connect(export_, &QPushButton::clicked, this, &CFdrexDlg::Export);
  ShowFinishedLayout();
}

void CFdrexDlg::ResetForScan() {
  grew_->stop();
  checks_->stop();
  model_->Reload();
  selection_->setText(QString::fromUtf8(kChooseFilesText));
  scan_bar_->Reset();
  views_->hide();
  top_space_->show();
  bottom_space_->show();
  scan_bar_->show();
}

void CFdrexDlg::ShowScanningLayout() {
  top_space_->hide();
  bottom_space_->hide();
  views_->show();
  model_->StoreGrew();
}

void CFdrexDlg::SetViewsEnabled(bool enabled) { tree_->setEnabled(enabled); }

void CFdrexDlg::ShowFinishedLayout() {
  top_space_->hide();
  bottom_space_->hide();
  scan_bar_->hide();
  views_->show();
  tree_->setEnabled(true);
  model_->Reload();
  UpdateSelectionText();
}

bool CFdrexDlg::ScanBarShown() const { return !scan_bar_->isHidden(); }

void CFdrexDlg::OnStoreMessage(int message) {
  switch (message) {
    case kMsgCheckStateChanged:
      checks_->start();
      break;
    case kMsgVolumesLoaded:
      model_->Reload();
      UpdateSelectionText();
      break;
    case kMsgFirstRealVolume:
    case kMsgVolumeAdded:
    case kMsgFoundFileAdded:
    case kMsgRecordRenamed:
      if (!grew_->isActive()) grew_->start();
      break;
    default:
      break;
  }
}

void CFdrexDlg::UpdateSelectionText() {
  const SelectionTotals totals = core_.CheckedTotals();
  selection_->setText(QString::fromStdString(SelectionText(totals.files, totals.bytes)));
}

void CFdrexDlg::Export() {
  UserPrompt& prompt = GetUserPrompt();
  if (!core_.MayExportNow(prompt)) return;
  const SelectionTotals totals = core_.CheckedTotals();
  if (totals.files == 0) {
    ShowMessage(this, kNothingCheckedText);
    return;
  }
  std::string source_path;
  if (const app::ScanSession* scan = core_.scan()) source_path = scan->request().source.device_path;
  CSaveParamDlg ask(source_path, totals.bytes, QString::fromStdString(core_.LastOutputFolder()), this);
  if (ask.exec() != QDialog::Accepted) return;
  ReportEvent(2, "");
  const bool froze = scan_bar_->Freeze();
  std::shared_ptr<ExportJob> job = core_.MakeExportJob(ask.Folder(), ask.Overwrite(), ask.ReadError());
  const bool completed = RunExportWithDialog(this, job, SaveAllToDirThread);
  if (froze) scan_bar_->Release();
  if (!completed) {
    ShowMessage(this, kExportStoppedText);
    return;
  }
  CSupportSoftDlg done(QString::fromStdString(ExportSummaryText(job->totals)), job->export_root, this);
  done.exec();
}

}  // namespace trovium::ui
