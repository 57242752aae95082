#pragma once
// The scan-settings dialog ("参数设置"), offered before a scan while the device
// panel's "启用扫描参数设置" is set: the scan and priority ranges and the
// options on the normal page, the file types a deep scan keeps on the other.

#include <QDialog>
#include <array>
#include <cstdint>
#include <optional>

#include "app/settings_input.h"
#include "scan/job_state.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace trovium::ui {

class CFileTypePage;

// The help page "设置参考" opens, looked up beside the program's data files.
inline constexpr char kScanSettingsHelpFile[] = "scan_settings_help.html";

class CDeepScanSetDlg : public QDialog {
  Q_OBJECT
 public:
  // `prepared`: the block prepared for this scan.
  explicit CDeepScanSetDlg(const ScanSettings& prepared, QWidget* parent = nullptr);

  // After exec() returned Accepted: the block that was stored.
  const ScanSettings& Settings() const { return settings_; }

  // Controls for tests and screenshots.
  QLineEdit* RangeStartEdit() const { return range_start_; }
  QLineEdit* RangeCountEdit() const { return range_count_; }
  QLineEdit* PriorityStartEdit() const { return prio_start_; }
  QLineEdit* PrioritySizeEdit() const { return prio_size_; }
  QLabel* PriorityStartLabel() const { return prio_start_gib_; }
  QLabel* PrioritySizeLabel() const { return prio_size_gib_; }
  QCheckBox* OptionBox(size_t i) const { return boxes_[i]; }
  QPushButton* NormalPageButton() const { return normal_button_; }
  QPushButton* TypePageButton() const { return type_button_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* HelpButton() const { return help_; }
  CFileTypePage* TypePage() const { return type_page_; }
  QStackedWidget* Pages() const { return pages_; }

  void accept() override;

 private:
  QWidget* BuildNormalPage();
  void PriorityEdited(QLineEdit* edit, QLabel* label, QString& previous, app::PriorityEdit which);
  void ShowPage(int index);
  void OpenHelp();

  ScanSettings prepared_;
  ScanSettings settings_;
  QStackedWidget* pages_ = nullptr;
  QPushButton* normal_button_ = nullptr;
  QPushButton* type_button_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* help_ = nullptr;
  QLineEdit* range_start_ = nullptr;
  QLineEdit* range_count_ = nullptr;
  QLineEdit* prio_start_ = nullptr;
  QLineEdit* prio_size_ = nullptr;
  QLabel* prio_start_gib_ = nullptr;
  QLabel* prio_size_gib_ = nullptr;
  QString prio_start_text_, prio_size_text_;  // the last accepted texts
  std::array<QCheckBox*, app::kSettingsOptionCount> boxes_{};
  CFileTypePage* type_page_ = nullptr;
};

// Shows the dialog for a scan in `mode` with the prepared block. On "确定"
// the new block is stored as the process-wide settings, the type ticks go to
// the file-type table, and the block is returned; on "关闭" nothing changes
// and nothing is returned (the prepared block applies).
std::optional<ScanSettings> RunScanSettingsDialog(QWidget* parent, const ScanSettings& prepared, int32_t mode);

}  // namespace trovium::ui
