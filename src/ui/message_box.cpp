/*
 * Shows modal Qt message boxes titled with the configured program name. Their own Chinese buttons
 * take the place of Qt's standard ones.
 */
#include "ui/message_box.h"

#include <QMessageBox>
#include <QPushButton>

#include "core/soft_config.h"

namespace trovium::ui {

std::string ProgramTitle() { return GetSoftCfg("LocalName"); }

void ShowMessage(QWidget* parent, const std::string& text) {
  QMessageBox box(QMessageBox::Information, QString::fromStdString(ProgramTitle()), QString::fromStdString(text),
                  QMessageBox::NoButton, parent);
  box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
  box.exec();
}

bool AskYesNo(QWidget* parent, const std::string& text) {
  QMessageBox box(QMessageBox::Question, QString::fromStdString(ProgramTitle()), QString::fromStdString(text),
                  QMessageBox::NoButton, parent);
  QPushButton* yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  box.exec();
  // Enter selects Yes and Escape selects No. Any close that does not click Yes returns false.
  return box.clickedButton() == yes;
}

}  // namespace trovium::ui
