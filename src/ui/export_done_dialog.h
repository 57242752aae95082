#pragma once
// Shown after a completed export: the summary, a way to the recovered files.

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <string>

namespace trovium::ui {

class CSupportSoftDlg : public QDialog {
  Q_OBJECT
 public:
  // `export_root`: the folder the export wrote into ("" when none).
  CSupportSoftDlg(const QString& summary, std::string export_root, QWidget* parent = nullptr);

  QLabel* SummaryLabel() const { return summary_; }
  QPushButton* OpenButton() const { return open_; }
  QPushButton* CloseButton() const { return close_; }
  // Whether the desktop's opener started for the export folder (last press).
  bool Opened() const { return opened_; }

 private:
  void OpenFolder();

  std::string export_root_;
  QLabel* summary_;
  QPushButton* open_;
  QPushButton* close_;
  bool opened_ = false;
};

}  // namespace trovium::ui
