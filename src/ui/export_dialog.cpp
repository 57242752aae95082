/*
 * Builds the export dialog and turns its fields into the folder and the two policies the export
 * engine takes. The constructor lays out the folder edit, a browse button and two radio groups
 * that start hidden, and the advanced button shows or hides both groups together. accept() first
 * checks the folder against the source path and byte total. Only when that check passes does it
 * copy the checked radios into overwrite_ and read_error_ and the text into folder_, so the
 * getters hold a result only after an accepted exec().
 */
#include "ui/export_dialog.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/user_prompt.h"
#include "export/output_checks.h"

namespace trovium::ui {
namespace {

// The radios in the order the dialog shows them, with what each means to
// the export engine.
constexpr std::array<OverwritePolicy, 3> kOverwriteByRadio = {OverwritePolicy::kAsk, OverwritePolicy::kOverwrite,
                                                              OverwritePolicy::kSkip};
// Index i of each table must match text i handed to RadioGroup in the constructor. The second
// radio of each group is checked at start and maps to kOverwrite and kKeep, the values the members
// hold before any accept.
constexpr std::array<ReadErrorPolicy, 3> kReadErrorByRadio = {ReadErrorPolicy::kEmpty, ReadErrorPolicy::kKeep,
                                                              ReadErrorPolicy::kZeros};

constexpr char kAdvancedText[] = "高级设置";
constexpr char kNormalText[] = "普通设置";
constexpr char kAdvancedWarning[] = "非专业用户请勿修改高级设置！";

// Builds a titled group of three radios, stores them in `radios` for the caller and checks only
// the one at index `checked`. The radios share the group as parent, so Qt keeps at most one of
// them checked.
QGroupBox* RadioGroup(const char* title, const std::array<const char*, 3>& texts,
                      std::array<QRadioButton*, 3>& radios, int checked, QWidget* parent) {
  auto* group = new QGroupBox(QString::fromUtf8(title), parent);
  auto* layout = new QVBoxLayout(group);
  for (size_t i = 0; i < radios.size(); ++i) {
    radios[i] = new QRadioButton(QString::fromUtf8(texts[i]), group);
    radios[i]->setChecked(static_cast<int>(i) == checked);
    layout->addWidget(radios[i]);
  }
  return group;
}

}  // namespace

CSaveParamDlg::CSaveParamDlg(std::string source_path, uint64_t total_bytes, const QString& last_folder,
                             QWidget* parent)
    : QDialog(parent), source_path_(std::move(source_path)), total_bytes_(total_bytes) {
  setObjectName(QStringLiteral("exportDialog"));
  setWindowTitle(QStringLiteral("准备恢复文件"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // grows and shrinks with the advanced groups
  layout->addWidget(new QLabel(QStringLiteral("请选择文件恢复到哪个目录:"), this));

  auto* row = new QHBoxLayout;
  edit_ = new QLineEdit(last_folder, this);
  edit_->setMinimumWidth(320);
  auto* browse = new QPushButton(QStringLiteral("选择目录"), this);
  browse->setObjectName(QStringLiteral("browseButton"));
  browse->setAutoDefault(false);
  row->addWidget(edit_, 1);
  row->addWidget(browse);
  layout->addLayout(row);

  auto* warning = new QLabel(QStringLiteral("请勿将文件恢复到您需要恢复数据的分区，以免造成二次破坏！"), this);
  warning->setObjectName(QStringLiteral("warningText"));
  warning->setWordWrap(true);
  layout->addWidget(warning);

  exists_group_ = RadioGroup("文件已存在时：", {"提示用户", "覆盖文件", "跳过文件"}, overwrite_radios_, 1, this);
  errors_group_ = RadioGroup("遇到磁盘读写错误时：",
                             {"清空当前文件", "保留已恢复的数据，并跳过当前文件", "恢复文件全部数据"},
                             read_error_radios_, 1, this);
  layout->addWidget(exists_group_);
  layout->addWidget(errors_group_);
  // Both groups stay hidden until ToggleAdvanced, but their radios still hold the checked
  // defaults, so accept reads them whether or not they were ever shown.
  exists_group_->hide();
  errors_group_->hide();

  auto* buttons = new QHBoxLayout;
  advanced_ = new QPushButton(QString::fromUtf8(kAdvancedText), this);
  advanced_->setAutoDefault(false);
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  // Enter anywhere presses ok, which runs the folder check. Browse, advanced and cancel have
  // auto-default turned off, so they never take that role.
  ok->setDefault(true);
  cancel->setAutoDefault(false);
  buttons->addWidget(advanced_);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  connect(browse, &QPushButton::clicked, this, &CSaveParamDlg::Browse);
  connect(advanced_, &QPushButton::clicked, this, &CSaveParamDlg::ToggleAdvanced);
  connect(ok, &QPushButton::clicked, this, &CSaveParamDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &CSaveParamDlg::reject);
}

// Both groups are shown and hidden together, so the first one stands for both.
bool CSaveParamDlg::AdvancedShown() const { return !exists_group_->isHidden(); }

void CSaveParamDlg::Browse() {
  const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("选择路径"), edit_->text());
  // An empty result means the folder picker was cancelled, and the edit keeps its text.
  if (!chosen.isEmpty()) edit_->setText(chosen);
}

void CSaveParamDlg::ToggleAdvanced() {
  if (!AdvancedShown()) {
    // The warning comes each time the groups are opened, before they appear.
    GetUserPrompt().Inform(kAdvancedWarning, "");
    exists_group_->show();
    errors_group_->show();
    advanced_->setText(QString::fromUtf8(kNormalText));
  } else {
    exists_group_->hide();
    errors_group_->hide();
    advanced_->setText(QString::fromUtf8(kAdvancedText));
  }
  // Grow or shrink now rather than at the next layout pass.
  layout()->activate();
  adjustSize();
}

void CSaveParamDlg::accept() {
  const std::string folder = edit_->text().toStdString();
  // CheckOutputFolder judges the typed folder against the source path and byte total given to the
  // constructor; on refusal its text is what the user sees.
  const OutputCheckResult check = CheckOutputFolder(folder, source_path_, total_bytes_);
  if (!check.ok()) {
    GetUserPrompt().Inform(check.text, "");
    return;  // the dialog keeps its fields and stays open
  }
  // Each loop keeps the member's earlier value if no radio in its group is checked.
  for (size_t i = 0; i < overwrite_radios_.size(); ++i) {
    if (overwrite_radios_[i]->isChecked()) overwrite_ = kOverwriteByRadio[i];
  }
  for (size_t i = 0; i < read_error_radios_.size(); ++i) {
    if (read_error_radios_[i]->isChecked()) read_error_ = kReadErrorByRadio[i];
  }
  folder_ = folder;
  QDialog::accept();
}

}  // namespace trovium::ui
