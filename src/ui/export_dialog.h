#pragma once
// The export dialog: where to recover the checked files to and what to do
// with files that exist already or cannot be read whole.

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <array>
#include <cstdint>
#include <string>

#include "export/export_engine.h"

class QGroupBox;

namespace trovium::ui {

class CSaveParamDlg : public QDialog {
  Q_OBJECT
 public:
  // `source_path`: the device or image the files come from (the output must
  // not lie on it); `total_bytes`: what the export will write;
  // `last_folder`: the folder the edit starts with.
  CSaveParamDlg(std::string source_path, uint64_t total_bytes, const QString& last_folder,
                QWidget* parent = nullptr);

  // After exec() returned Accepted.
  std::string Folder() const { return folder_; }
  OverwritePolicy Overwrite() const { return overwrite_; }
  ReadErrorPolicy ReadError() const { return read_error_; }

  // Controls for tests and screenshots.
  QLineEdit* FolderEdit() const { return edit_; }
  QPushButton* AdvancedButton() const { return advanced_; }
  QRadioButton* OverwriteRadio(int value) const { return overwrite_radios_[static_cast<size_t>(value)]; }
  QRadioButton* ReadErrorRadio(int value) const { return read_error_radios_[static_cast<size_t>(value)]; }
  bool AdvancedShown() const;

  void accept() override;

 private:
  void Browse();
  void ToggleAdvanced();

  std::string source_path_;
  uint64_t total_bytes_;
  QLineEdit* edit_;
  QPushButton* advanced_;
  QGroupBox* exists_group_;
  QGroupBox* errors_group_;
  std::array<QRadioButton*, 3> overwrite_radios_{};
  std::array<QRadioButton*, 3> read_error_radios_{};
  std::string folder_;
  OverwritePolicy overwrite_ = OverwritePolicy::kOverwrite;
  ReadErrorPolicy read_error_ = ReadErrorPolicy::kKeep;
};

}  // namespace trovium::ui
