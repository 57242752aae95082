/*
 * Offers a small modal dialog with a prefilled name field and OK and Cancel buttons. RenameRecord
 * maps the record through RealRecordOf, shows the dialog with the current name, writes the new
 * name into the store and reports the outcome in a message box.
 */
#include "ui/rename_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "store/store.h"
#include "ui/message_box.h"
#include "ui/qt_bridge.h"
#include "ui/record_actions.h"

namespace trovium::ui {

CRenameDlg::CRenameDlg(const QString& name, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8(kRenameTitle));
  edit_ = new QLineEdit(name, this);
  edit_->setMinimumWidth(320);
  // The whole old name is selected, so typing replaces it.
  edit_->selectAll();
  ok_ = new QPushButton(QStringLiteral("确定"), this);
  cancel_ = new QPushButton(QStringLiteral("取消"), this);
  // Enter triggers OK.
  ok_->setDefault(true);

  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("文件名:"), this));
  row->addWidget(edit_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* column = new QVBoxLayout(this);
  column->addLayout(row);
  column->addLayout(buttons);

  // accept and reject make exec return Accepted or Rejected, which RenameRecord tests.
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

bool RenameRecord(QWidget* parent, FoundFileStore& store, uint32_t volume, uint32_t record) {
  std::tie(volume, record) = store.RealRecordOf(volume, record);
  const std::optional<FileRecord> r = store.Record(volume, record);
  // An unknown record gives false with neither dialog nor message.
  if (!r) return false;
  CRenameDlg dialog(QString::fromStdString(r->name), parent);
  // Cancel returns before any message is shown.
  if (dialog.exec() != QDialog::Accepted) return false;
  // Store::Rename refuses an empty name, so the old one stays.
  const bool renamed = store.Rename(volume, record, dialog.Name().toStdString());
  QtPrompt prompt(parent, QString::fromStdString(ProgramTitle()));
  prompt.Inform(renamed ? kRenameDoneText : kRenameFailedText, "");
  return renamed;
}

}  // namespace trovium::ui
