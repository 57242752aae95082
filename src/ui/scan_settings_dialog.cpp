/*
 * Builds the "参数设置" dialog, where two checkable buttons switch a stacked widget between the normal
 * page (sector ranges, priority range, option boxes) and the file-type page. The priority edits
 * are checked on every keystroke: a rejected edit puts back the last accepted text, and an
 * accepted one updates the label beside it. On "确定", accept() passes the typed texts and box ticks
 * to app::ApplySettingsInput along with the prepared block, and it stores the result and closes
 * only when no error comes back. RunScanSettingsDialog runs the dialog modally for one scan mode
 * and returns the stored block, or nothing.
 */
#include "ui/scan_settings_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/user_prompt.h"
#include "io/recovery_mode.h"
#include "platform/opener.h"
#include "platform/paths.h"
#include "ui/file_type_page.h"

namespace trovium::ui {
namespace {

constexpr char kHintText[] = "非专业用户请使用默认设置(点击“关闭”按钮即可)";
constexpr int kPageWidth = 500;   // the pages' area of the dialog
constexpr int kPageHeight = 230;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Makes a line edit that shows a sector number as app::SectorText formats it; the scan-range edits
// are made read-only and the priority edits editable.
QLineEdit* SectorEdit(uint64_t value, bool read_only, QWidget* parent) {
  auto* edit = new QLineEdit(Q(app::SectorText(value)), parent);
  edit->setReadOnly(read_only);
  // Wide enough for the 20 digits of any 64-bit sector number.
  edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0")) * 21);
  return edit;
}

}  // namespace

// prepared_ and settings_ both start as the prepared block, so Settings() returns that block until
// an accept succeeds.
CDeepScanSetDlg::CDeepScanSetDlg(const ScanSettings& prepared, QWidget* parent)
    : QDialog(parent), prepared_(prepared), settings_(prepared) {
  setObjectName(QStringLiteral("scanSettingsDialog"));
  setWindowTitle(QStringLiteral("参数设置"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* layout = new QVBoxLayout(this);
  auto* tabs = new QHBoxLayout;
  normal_button_ = new QPushButton(QStringLiteral("常规设置"), this);
  type_button_ = new QPushButton(QStringLiteral("文件设置"), this);
  // A QButtonGroup is exclusive by default, so checking one page button unchecks the other and the
  // pair acts as tabs.
  auto* group = new QButtonGroup(this);
  for (QPushButton* b : {normal_button_, type_button_}) {
    b->setCheckable(true);
    // Turning off auto-default keeps Enter from pressing a tab button; Enter goes to ok_, which is
    // set as the default button below.
    b->setAutoDefault(false);
    group->addButton(b);
    tabs->addWidget(b);
  }
  tabs->addStretch(1);
  layout->addLayout(tabs);

  pages_ = new QStackedWidget(this);
  pages_->setMinimumSize(kPageWidth, kPageHeight);
  pages_->addWidget(BuildNormalPage());
  type_page_ = new CFileTypePage(this);
  pages_->addWidget(type_page_);
  layout->addWidget(pages_, 1);

  auto* hint = new QLabel(QString::fromUtf8(kHintText), this);
  hint->setObjectName(QStringLiteral("warningText"));
  hint->setWordWrap(true);
  layout->addWidget(hint);

  auto* buttons = new QHBoxLayout;
  help_ = new QPushButton(QStringLiteral("设置参考"), this);
  auto* defaults = new QPushButton(QStringLiteral("使用默认"), this);
  defaults->hide();
  ok_ = new QPushButton(QStringLiteral("确定"), this);
  auto* close = new QPushButton(QStringLiteral("关闭"), this);
  help_->setAutoDefault(false);
  close->setAutoDefault(false);
  ok_->setDefault(true);
  buttons->addWidget(help_);
  buttons->addWidget(defaults);
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  connect(normal_button_, &QPushButton::clicked, this, [this] { ShowPage(0); });
  connect(type_button_, &QPushButton::clicked, this, [this] { ShowPage(1); });
  connect(help_, &QPushButton::clicked, this, &CDeepScanSetDlg::OpenHelp);
  connect(ok_, &QPushButton::clicked, this, &CDeepScanSetDlg::accept);
  connect(close, &QPushButton::clicked, this, &CDeepScanSetDlg::reject);
  // Opens on the normal page with its button already checked.
  ShowPage(0);
}

// Fills the member pointers that accept() and PriorityEdited read, so the constructor calls it
// before any signal can fire. The starting priority texts become the first "last accepted" texts,
// so even a rejected first keystroke has a text to restore.
QWidget* CDeepScanSetDlg::BuildNormalPage() {
  auto* page = new QWidget(this);
  page->setObjectName(QStringLiteral("normalPage"));
  auto* grid = new QGridLayout;
  range_start_ = SectorEdit(prepared_.ScanRangeStart, true, page);
  range_count_ = SectorEdit(prepared_.ScanRangeCount, true, page);
  prio_start_ = SectorEdit(prepared_.PriorityStart, false, page);
  prio_size_ = SectorEdit(prepared_.PrioritySize, false, page);
  prio_start_text_ = prio_start_->text();
  prio_size_text_ = prio_size_->text();
  prio_start_gib_ = new QLabel(Q(app::SectorGibText(prepared_.PriorityStart)), page);
  prio_size_gib_ = new QLabel(Q(app::SectorGibText(prepared_.PrioritySize)), page);
  // The scan-range GiB labels are built inline and not kept, because their edits are read-only and
  // never change.
  const struct {
    const char* text;
    QLineEdit* edit;
    QLabel* gib;
  } rows[] = {
      {"扫描起始扇区：", range_start_, new QLabel(Q(app::SectorGibText(prepared_.ScanRangeStart)), page)},
      {"扫描扇区数：", range_count_, new QLabel(Q(app::SectorGibText(prepared_.ScanRangeCount)), page)},
      {"优先扫描起始扇区：", prio_start_, prio_start_gib_},
      {"优先扫描扇区数：", prio_size_, prio_size_gib_},
  };
  int r = 0;
  for (const auto& row : rows) {
    grid->addWidget(new QLabel(QString::fromUtf8(row.text), page), r, 0);
    grid->addWidget(row.edit, r, 1);
    grid->addWidget(row.gib, r, 2);
    ++r;
  }
  grid->setColumnStretch(1, 1);

  auto* options = new QGridLayout;
  const auto& list = app::SettingsOptions();
  // Each option's value is read from the prepared block through a pointer to a member. Box i goes
  // to row i/2 and column i%2, so box 3 lands at row 1, column 1. Because boxes_[i] is written for
  // every entry, the list must not be longer than boxes_.
  for (size_t i = 0; i < list.size(); ++i) {
    const uint8_t value = prepared_.*list[i].field;
    boxes_[i] = new QCheckBox(QString::fromUtf8(list[i].text), page);
    boxes_[i]->setChecked(app::OptionShownChecked(value));
    boxes_[i]->setEnabled(app::OptionEnabled(value));
    options->addWidget(boxes_[i], static_cast<int>(i / 2), static_cast<int>(i % 2));
  }

  auto* layout = new QVBoxLayout(page);
  layout->addLayout(grid);
  layout->addLayout(options);
  layout->addStretch(1);

  // textEdited is emitted only for user edits, so restoring a text with setText below does not
  // call the handler again.
  connect(prio_start_, &QLineEdit::textEdited, this, [this] {
    PriorityEdited(prio_start_, prio_start_gib_, prio_start_text_, app::PriorityEdit::kStart);
  });
  connect(prio_size_, &QLineEdit::textEdited, this, [this] {
    PriorityEdited(prio_size_, prio_size_gib_, prio_size_text_, app::PriorityEdit::kSize);
  });
  return page;
}

// Validates the whole new text with app::PriorityTypingError. On an error it restores `previous`
// and shows the message; otherwise the new text becomes `previous` and the GiB label is recomputed
// from it.
void CDeepScanSetDlg::PriorityEdited(QLineEdit* edit, QLabel* label, QString& previous, app::PriorityEdit which) {
  const std::string text = edit->text().toStdString();
  const std::string error = app::PriorityTypingError(text, which);
  if (!error.empty()) {
    // setText does not emit textEdited: no second round.
    const int cursor = std::min(edit->cursorPosition(), static_cast<int>(previous.size()));
    edit->setText(previous);
    edit->setCursorPosition(cursor);
    GetUserPrompt().Inform(error, "");
    return;
  }
  previous = edit->text();
  label->setText(Q(app::PriorityLabelText(text)));
}

// Index 0 checks the normal-page button; any other index checks the file-type button.
void CDeepScanSetDlg::ShowPage(int index) {
  pages_->setCurrentIndex(index);
  (index == 0 ? normal_button_ : type_button_)->setChecked(true);
}

void CDeepScanSetDlg::OpenHelp() {
  const std::string path = platform::FindDataFile(kScanSettingsHelpFile);
  // Nothing happens when the help file is not found.
  if (!path.empty()) platform::OpenWithDesktop(path);
}

// Overrides QDialog::accept, so both the 确定 button and Enter pass through validation first.
void CDeepScanSetDlg::accept() {
  app::SettingsInput input;
  input.start_text = prio_start_->text().toStdString();
  input.size_text = prio_size_->text().toStdString();
  for (size_t i = 0; i < boxes_.size(); ++i) input.checked[i] = boxes_[i]->isChecked();
  // The outcome is computed from prepared_, not from settings_, so every accept starts from the
  // block handed in.
  const app::SettingsOutcome out = app::ApplySettingsInput(prepared_, input);
  if (!out.error.empty()) {
    GetUserPrompt().Inform(out.error, "");
    return;  // the dialog keeps its fields and stays open
  }
  settings_ = out.settings;
  // The block is stored process-wide before the type ticks are stored and the dialog closes; an
  // error return above leaves both unchanged.
  SetScanSettings(settings_);
  type_page_->Store();
  QDialog::accept();
}

std::optional<ScanSettings> RunScanSettingsDialog(QWidget* parent, const ScanSettings& prepared, int32_t mode) {
  ScanSettings shown = prepared;
  // The lock follows the mode of this scan, whatever block is handed in.
  if (IsFreeSpaceMode(mode)) shown.ShowAllFoundFiles = kOptionLocked;
  CDeepScanSetDlg dialog(shown, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The dialog was accepted, so this is the block from ApplySettingsInput.
  return dialog.Settings();
}

}  // namespace trovium::ui
