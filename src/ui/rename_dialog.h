#pragma once
// Renaming a found file or directory: only the name in the store changes
// (the source is never written); later exports use the new name.

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>

namespace trovium {
class FoundFileStore;
}

namespace trovium::ui {

inline constexpr char kRenameTitle[] = "修改文件信息";
inline constexpr char kRenameDoneText[] = "修改成功！";
inline constexpr char kRenameFailedText[] = "修改失败！";

class CRenameDlg : public QDialog {
  Q_OBJECT
 public:
  CRenameDlg(const QString& name, QWidget* parent = nullptr);

  QString Name() const { return edit_->text(); }
  QLineEdit* NameEdit() const { return edit_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 private:
  QLineEdit* edit_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

// Asks for the record's new name. OK with a name renames it in the store and
// says "修改成功！"; OK with an empty name keeps the old one and says
// "修改失败！"; cancel does nothing. True when the name changed.
bool RenameRecord(QWidget* parent, FoundFileStore& store, uint32_t volume, uint32_t record);

}  // namespace trovium::ui
