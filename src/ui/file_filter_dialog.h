#pragma once
// The search dialog ("文件搜索设置") of the results browser: keywords, a size
// range in KB and creation / modification date ranges. It starts from the
// current filter and hands back the new one.

#include <QDialog>
#include <cstdint>

#include "store/file_filter.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace trovium::ui {

class CFileFilterSetDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CFileFilterSetDlg(const FileFilter& current, QWidget* parent = nullptr);

  // After exec() returned Accepted: the new filter.
  const FileFilter& Filter() const { return filter_; }

  // Controls for tests and screenshots.
  QLineEdit* NameEdit() const { return name_; }
  QLineEdit* MinSizeEdit() const { return min_size_; }
  QLineEdit* MaxSizeEdit() const { return max_size_; }
  QLabel* MinSizeEcho() const { return min_echo_; }
  QLabel* MaxSizeEcho() const { return max_echo_; }
  QDateEdit* CreatedFrom() const { return created_from_; }
  QDateEdit* CreatedTo() const { return created_to_; }
  QDateEdit* ModifiedFrom() const { return modified_from_; }
  QDateEdit* ModifiedTo() const { return modified_to_; }
  QDateEdit* AccessedFrom() const { return accessed_from_; }
  QDateEdit* AccessedTo() const { return accessed_to_; }
  QCheckBox* EnableBox() const { return enable_; }
  QPushButton* OkButton() const { return ok_; }

  void accept() override;

 private:
  void SizeEdited(QLineEdit* edit, QLabel* echo, QString& previous);

  FileFilter current_;
  FileFilter filter_;
  QCheckBox* enable_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* min_size_ = nullptr;
  QLineEdit* max_size_ = nullptr;
  QLabel* min_echo_ = nullptr;
  QLabel* max_echo_ = nullptr;
  QString min_text_, max_text_;  // the last accepted texts
  QDateEdit* created_from_ = nullptr;
  QDateEdit* created_to_ = nullptr;
  QDateEdit* modified_from_ = nullptr;
  QDateEdit* modified_to_ = nullptr;
  QDateEdit* accessed_from_ = nullptr;
  QDateEdit* accessed_to_ = nullptr;
  QPushButton* ok_ = nullptr;
};

// Shows the dialog over `filter`; on "确定" the filter is replaced by the new
// one and true returned, on "取消" it stays as it was.
bool RunFileFilterDialog(QWidget* parent, FileFilter& filter);

}  // namespace trovium::ui
