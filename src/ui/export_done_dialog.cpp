/*
 * Shows an export summary, a button that opens the export folder through the desktop, and a close
 * button that accepts. The open button is enabled only when the folder path is not empty, and
 * Opened() reports the result of the last press.
 */
#include "ui/export_done_dialog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/opener.h"

namespace trovium::ui {

CSupportSoftDlg::CSupportSoftDlg(const QString& summary, std::string export_root, QWidget* parent)
    : QDialog(parent), export_root_(std::move(export_root)) {
  setObjectName(QStringLiteral("exportDoneDialog"));
  setWindowTitle(QStringLiteral("恢复成功"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setMinimumSize(370, 125);

  auto* layout = new QVBoxLayout(this);
  summary_ = new QLabel(summary, this);
  summary_->setObjectName(QStringLiteral("summaryText"));
  summary_->setTextFormat(Qt::PlainText);
  // A long summary (failures, guessed files) wraps and the dialog grows with
  // it instead of cutting it off.
  summary_->setWordWrap(true);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  summary_->setMinimumWidth(340);
  layout->addWidget(summary_, 1);

  auto* buttons = new QHBoxLayout;
  open_ = new QPushButton(QStringLiteral("前往导出文件夹"), this);
  close_ = new QPushButton(QStringLiteral("关闭"), this);
  open_->setEnabled(!export_root_.empty());
  close_->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(open_);
  buttons->addWidget(close_);
  layout->addLayout(buttons);

  connect(open_, &QPushButton::clicked, this, &CSupportSoftDlg::OpenFolder);
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);

  // The size is taken from the wrapped summary first, so the centring below uses the final width
  // and height. With an available area from (0,0) to (1919,1039) and a 400 by 200 dialog, the top
  // left lands at (759,419).
  adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Never taller or wider than the screen: the summary stays readable.
    setMaximumSize(area.size());
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

void CSupportSoftDlg::OpenFolder() {
  // Guards a direct call; the disabled button already keeps an empty path from reaching this
  // point.
  if (export_root_.empty()) return;
  opened_ = platform::OpenWithDesktop(export_root_);
  platform::ReapSpawned(false);
}

}  // namespace trovium::ui
