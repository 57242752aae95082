/*
 * Builds the search dialog from the current filter and checks size typing as it happens. On accept
 * it hands the raw texts and day bounds to app::ApplyFilterInput, which yields either an error
 * text or the new filter. current_ is the starting filter kept for that call, and filter_ is the
 * result that Filter() returns after an accepted exec(). RunFileFilterDialog wraps the whole round
 * and writes back only on accept.
 */
#include "ui/file_filter_dialog.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/filter_input.h"
#include "core/user_prompt.h"

namespace trovium::ui {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The days a packed time can hold.
const QDate kFirstDay(1980, 1, 1);
const QDate kLastDay(2043, 12, 31);

// Falls back when app::PackedDay yields no day.
QDate DayOf(PackedTime t, const QDate& fallback) {
  const std::optional<app::CalendarDay> d = app::PackedDay(t);
  return d ? QDate(d->year, d->month, d->day) : fallback;
}

app::CalendarDay Day(const QDateEdit* edit) {
  const QDate d = edit->date();
  return {d.year(), d.month(), d.day()};
}

// Every picker is bound to kFirstDay..kLastDay, so the user cannot pick a day outside that range.
QDateEdit* DatePicker(const QDate& date, QWidget* parent) {
  auto* edit = new QDateEdit(parent);
  edit->setDateRange(kFirstDay, kLastDay);
  edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  edit->setCalendarPopup(true);
  edit->setDate(date);
  return edit;
}

}  // namespace

CFileFilterSetDlg::CFileFilterSetDlg(const FileFilter& current, QWidget* parent)
    : QDialog(parent), current_(current), filter_(current) {
  setObjectName(QStringLiteral("fileFilterDialog"));
  setWindowTitle(QStringLiteral("文件搜索设置"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* layout = new QVBoxLayout(this);
  enable_ = new QCheckBox(QStringLiteral("启用文件过滤"), this);
  enable_->setChecked(true);
  enable_->hide();
  layout->addWidget(enable_);

  layout->addWidget(new QLabel(QStringLiteral("请输入文件名关键字(多个关键字用分号隔开)："), this));
  name_ = new QLineEdit(Q(app::FilterNameText(current)), this);
  layout->addWidget(name_);

  auto* grid = new QGridLayout;
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  const uint32_t min_kib = app::FilterMinKib(current);
  const uint32_t max_kib = app::FilterMaxKib(current);
  // Both edits start from the filter's sizes in KiB. min_text_ and max_text_ take those texts as
  // the first accepted values that SizeEdited can go back to.
  min_size_ = new QLineEdit(QString::number(min_kib), this);
  max_size_ = new QLineEdit(QString::number(max_kib), this);
  min_text_ = min_size_->text();
  max_text_ = max_size_->text();
  min_echo_ = new QLabel(Q(app::FilterSizeEcho(min_kib)), this);
  max_echo_ = new QLabel(Q(app::FilterSizeEcho(max_kib)), this);
  grid->addWidget(new QLabel(QStringLiteral("文件大小(KB)："), this), 0, 0);
  grid->addWidget(min_size_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("=>"), this), 0, 2);
  grid->addWidget(max_size_, 0, 3);
  grid->addWidget(min_echo_, 1, 1);
  grid->addWidget(max_echo_, 1, 3);

  // A filter without a date range shows the widest one a picker can hold up
  // to today.
  const QDate today = QDate::currentDate();
  created_from_ = DatePicker(DayOf(current.ctime_from, kFirstDay), this);
  created_to_ = DatePicker(DayOf(current.ctime_to, today), this);
  modified_from_ = DatePicker(DayOf(current.mtime_from, kFirstDay), this);
  modified_to_ = DatePicker(DayOf(current.mtime_to, today), this);
  // The access range always starts at the widest span and its widgets are hidden below, yet accept
  // still passes its bounds on.
  accessed_from_ = DatePicker(kFirstDay, this);
  accessed_to_ = DatePicker(today, this);
  const struct {
    const char* text;
    QDateEdit* from;
    QDateEdit* to;
    bool shown;
  } ranges[] = {
      {"文件创建时间：", created_from_, created_to_, true},
      {"文件修改时间：", modified_from_, modified_to_, true},
      {"文件访问时间：", accessed_from_, accessed_to_, false},
  };
  // Rows 0 and 1 hold the size edits and their echoes, so the three date ranges take rows 2 to 4,
  // one per entry of `ranges`.
  int row = 2;
  for (const auto& r : ranges) {
    auto* label = new QLabel(QString::fromUtf8(r.text), this);
    auto* arrow = new QLabel(QStringLiteral("=>"), this);
    grid->addWidget(label, row, 0);
    grid->addWidget(r.from, row, 1);
    grid->addWidget(arrow, row, 2);
    grid->addWidget(r.to, row, 3);
    for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(arrow), static_cast<QWidget*>(r.from),
                       static_cast<QWidget*>(r.to)})
      w->setVisible(r.shown);
    ++row;
  }
  layout->addLayout(grid);

  auto* buttons = new QHBoxLayout;
  ok_ = new QPushButton(QStringLiteral("确定"), this);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  ok_->setDefault(true);
  cancel->setAutoDefault(false);
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  // Each edit is paired with its own echo label and its own last accepted text.
  connect(min_size_, &QLineEdit::textEdited, this, [this] { SizeEdited(min_size_, min_echo_, min_text_); });
  connect(max_size_, &QLineEdit::textEdited, this, [this] { SizeEdited(max_size_, max_echo_, max_text_); });
  connect(ok_, &QPushButton::clicked, this, &CFileFilterSetDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &CFileFilterSetDlg::reject);
}

// Text refused by app::FilterSizeTextAccepted puts back the last accepted text and tells the user.
// Accepted text becomes the new fallback, and its size in KiB is echoed below the edit.
void CFileFilterSetDlg::SizeEdited(QLineEdit* edit, QLabel* echo, QString& previous) {
  const std::string text = edit->text().toStdString();
  if (!app::FilterSizeTextAccepted(text)) {
    // setText does not emit textEdited: no second round.
    const int cursor = std::min(edit->cursorPosition(), static_cast<int>(previous.size()));
    edit->setText(previous);
    edit->setCursorPosition(cursor);
    GetUserPrompt().Inform(app::kFilterSizeTypingText, "");
    return;
  }
  previous = edit->text();
  echo->setText(Q(app::FilterSizeEcho(app::FilterSizeKib(text))));
}

void CFileFilterSetDlg::accept() {
  app::FilterInput input;
  input.name_text = name_->text().toStdString();
  input.min_text = min_size_->text().toStdString();
  input.max_text = max_size_->text().toStdString();
  // Each from-day becomes the start of its day and each to-day its end, so a range from one day to
  // the same day covers that whole day.
  input.ctime_from = app::DayStart(Day(created_from_));
  input.ctime_to = app::DayEnd(Day(created_to_));
  input.mtime_from = app::DayStart(Day(modified_from_));
  input.mtime_to = app::DayEnd(Day(modified_to_));
  input.atime_from = app::DayStart(Day(accessed_from_));
  input.atime_to = app::DayEnd(Day(accessed_to_));
  // The outcome is built from current_, the filter the dialog opened with, not from filter_.
  const app::FilterOutcome out = app::ApplyFilterInput(current_, input);
  if (!out.error.empty()) {
    GetUserPrompt().Inform(out.error, "");
    return;  // the dialog keeps its fields and stays open
  }
  filter_ = out.filter;
  QDialog::accept();
}

bool RunFileFilterDialog(QWidget* parent, FileFilter& filter) {
  CFileFilterSetDlg dialog(filter, parent);
  // Rejecting leaves `filter` untouched.
  if (dialog.exec() != QDialog::Accepted) return false;
  filter = dialog.Filter();
  return true;
}

}  // namespace trovium::ui
