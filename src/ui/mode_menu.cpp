/*
 * Provides two menu panels that only emit modeChosen with a mode number. CBitMenuDlg puts one
 * exclusive checkable button per entry of a static help table in a column, refills a title and six
 * bullet labels from that table when a button is clicked, and emits the checked mode from its
 * start button. CMainMenuDlg lays out the entries that have a mode as large buttons that emit at
 * once, and the others as small buttons in a row below. An event filter on every button swaps five
 * help labels between the default lines and that button's lines as the mouse enters and leaves.
 */
#include "ui/mode_menu.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "io/recovery_mode.h"

namespace trovium::ui {

namespace {

// One mode's button text, help title and bullet lines. The mode also serves as the button's id in
// the group.
struct ModeHelp {
  int mode;
  const char* button;
  const char* title;
  std::vector<const char*> bullets;
};

// Built on the first call and kept afterwards; the order of the entries is the order of the
// buttons.
const std::vector<ModeHelp>& ModeHelps() {
  static const std::vector<ModeHelp> helps = {
      {kModeAll, "万能恢复", "深度磁盘扫描，适用绝大多数情况",
       {"对数据存储器进行深度扫描", "深度恢复任何原因丢失的数据", "恢复不被系统识别的分区(如:RAW分区或非Windows分区)",
        "深度恢复用户误操作(格式化、删除)导致的数据丢失", "以缩略图类别的形式预览多个文件"}},
      {kModeDeleted, "删除文件恢复", "恢复误删除/永久删除的文件或目录文件夹",
       {"精准快速扫描误删除/永久删除的文件或目录文件夹", "支持恢复原来的文件名、恢复后可保留原目录结构",
        "对扫描到的常用数据类型可进行预览"}},
      {kModePartition, "误格式化恢复", "恢复磁盘误格式化前的文件及目录结构",
       {"误格式化了的分区/磁盘恢复", "分区/磁盘文件异常消失", "分区/磁盘文件名乱码、分区/磁盘变RAW", "双击文件夹提示错误",
        "分区/磁盘提示未格式化", "对扫描到的常用数据类型可进行预览"}},
      {kModeUsb, "U盘手机内存卡", "恢复所有USB设备数据丢失",
       {"恢复误删除/误格式化的USB设备", "系统提示未格式化的USB设备", "文件目录变成乱码的USB设备",
        "对扫描到的常用数据类型可进行预览"}},
      {kModeRecycle, "误清空回收站", "恢复回收站被清空的文件",
       {"快速请准全盘搜索回收站已清空的文件", "恢复放入回收站的文件系统将会对文件名进行从命名（建议在软件内进行预览确认）",
        "对扫描到的常用数据类型可进行预览"}},
      {kModeDisk, "磁盘分区丢失", "恢复磁盘分区中丢失的文件",
       {"误删除分区或磁盘重新分区导致数据丢失恢复", "整个磁盘变成一个分区", "磁盘提示未格式化",
        "误Ghost后，分区变成一个或者变成多个分区", "对扫描到的常用数据类型可进行预览"}},
  };
  return helps;
}

// Converts each UTF-8 C string in order.
QStringList ToList(const std::vector<const char*>& texts) {
  QStringList out;
  for (const char* t : texts) out << QString::fromUtf8(t);
  return out;
}

}  // namespace

// --- six modes ---------------------------------------------------------

// The help page's fonts: a Song face as the menu was drawn with, at the sizes
// of its title and lines.
constexpr char kBitMenuStyle[] =
    "QPushButton#modeButton { min-height: 44px; min-width: 170px; font-size: 15px; }"
    "QPushButton#modeButton:checked { background: #2f7bbf; color: white; font-weight: bold; }"
    "QPushButton#startButton { min-height: 40px; min-width: 150px; font-size: 16px; font-weight: bold; }"
    "QLabel#helpTitle { font-family: 'SimSun', 'Noto Serif CJK SC', serif; font-size: 32px; margin-bottom: 12px; }"
    "QLabel#helpLine { font-family: 'SimSun', 'Noto Serif CJK SC', serif; font-size: 16px; }";

CBitMenuDlg::CBitMenuDlg(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("bitMenu"));
  setStyleSheet(QString::fromUtf8(kBitMenuStyle));
  auto* layout = new QHBoxLayout(this);
  auto* column = new QVBoxLayout;
  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  for (const ModeHelp& h : ModeHelps()) {
    auto* b = new QPushButton(QString::fromUtf8(h.button), this);
    b->setCheckable(true);
    b->setObjectName(QStringLiteral("modeButton"));
    // Button ids are the mode numbers, so checkedId() and button(mode) map straight between
    // buttons and modes.
    group_->addButton(b, h.mode);
    column->addWidget(b);
  }
  // The tutorial button of this menu stays hidden.
  auto* tutorial = new QPushButton(QStringLiteral("软件教程"), this);
  tutorial->hide();
  column->addStretch(1);
  layout->addLayout(column);

  auto* page = new QVBoxLayout;
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("helpTitle"));
  title_->setWordWrap(true);
  page->addWidget(title_);
  auto* supports = new QLabel(QStringLiteral("本功能支持："), this);
  supports->setObjectName(QStringLiteral("helpLine"));
  page->addWidget(supports);
  // Six labels, as many as the longest bullet list (kModePartition has six). ShowHelp fills only
  // as many lines as there are labels.
  for (int i = 0; i < 6; ++i) {
    auto* line = new QLabel(this);
    line->setObjectName(QStringLiteral("helpLine"));
    line->setWordWrap(true);
    bullets_.push_back(line);
    page->addWidget(line);
  }
  page->addStretch(1);
  start_ = new QPushButton(QStringLiteral("开始恢复"), this);
  start_->setObjectName(QStringLiteral("startButton"));
  page->addWidget(start_, 0, Qt::AlignRight);
  layout->addLayout(page, 1);

  // idClicked fires only on user clicks; SelectMode therefore calls ShowHelp itself.
  connect(group_, &QButtonGroup::idClicked, this, [this](int mode) { ShowHelp(mode); });
  connect(start_, &QPushButton::clicked, this, [this]() { Q_EMIT modeChosen(SelectedMode()); });
  // Checks the kModeAll button and fills the page, so the help is never blank at start.
  SelectMode(kModeAll);
}

int CBitMenuDlg::SelectedMode() const {
  const int id = group_->checkedId();
  // checkedId() is -1 when no button is checked; that case, and any id that is not positive, gives
  // kModeAll.
  return id > 0 ? id : kModeAll;
}

void CBitMenuDlg::SelectMode(int mode) {
  // A mode with no button checks nothing, and ShowHelp finds no entry, so the previous button and
  // page stay.
  if (QAbstractButton* b = group_->button(mode)) b->setChecked(true);
  ShowHelp(mode);
}

void CBitMenuDlg::ShowHelp(int mode) {
  for (const ModeHelp& h : ModeHelps()) {
    if (h.mode != mode) continue;
    title_->setText(QString::fromUtf8(h.title));
    for (size_t i = 0; i < bullets_.size(); ++i) {
      // An entry with three bullets fills labels 0 to 2 with "• " plus the text and shows them;
      // labels 3 to 5 are emptied and hidden.
      bullets_[i]->setText(i < h.bullets.size() ? QStringLiteral("• ") + QString::fromUtf8(h.bullets[i]) : QString());
      bullets_[i]->setVisible(i < h.bullets.size());
    }
  }
}

QString CBitMenuDlg::HelpTitle() const { return title_->text(); }

QStringList CBitMenuDlg::HelpBullets() const {
  QStringList out;
  for (QLabel* l : bullets_)
    if (!l->text().isEmpty()) out << l->text().mid(2);
  return out;
}

// --- three buttons -----------------------------------------------------

namespace {

// Five lines, one for each help label.
const std::vector<const char*> kDefaultLines = {
    "首次使用本软件，强烈建议先阅读《软件使用教程》。", "请将鼠标移到主功能按钮上，立即显示详细帮助。",
    "恢复删除的文件，请点击\"恢复删除的文件\"按钮。", "误格式化、分区不能打开、设备故障等，请点击\"恢复分区的文件\"。",
    "硬盘分区丢失、破坏，U盘、内存卡数据损坏，请点击\"恢复磁盘的文件\"。"};

struct BigButton {
  const char* text;
  int mode;  // 0: no mode
  std::vector<const char*> lines;
};

const std::vector<BigButton>& BigButtons() {
  static const std::vector<BigButton> buttons = {
      {"恢复删除的文件", kModeDeleted,
       {"恢复各种原因删除的文件。", "恢复Shift+Del删除的文件。", "恢复清空回收站删除的文件。",
        "恢复病毒破坏的文件、杀毒软件误删除的文件。"}},
      {"恢复分区的文件", kModePartition,
       {"基于底层存储技术，恢复整个分区上的文件。", "适合分区无法打开、提示格式化的情况。",
        "适合分区出现逻辑错误、变成RAW的情况。", "适合分区内目录名、文件名变为乱码的情况。",
        "适合分区出现坏道、文件无法浏览、复制的情况。"}},
      {"恢复磁盘的文件", kModeDisk,
       {"基于底层存储技术，恢复整个存储设备上的文件。", "适合硬盘出现物理坏道、逻辑错误导致的分区丢失。",
        "适合误GHOST、误分区导致的分区丢失。", "适合病毒破坏、杀毒软件误杀毒导致的分区丢失。",
        "适合U盘、SD卡、TF卡、CF卡等设备的各类故障。"}},
      {"深度恢复丢失的分区", 0,
       {"基于磁盘底层技术，搜索磁盘上丢失的分区。", "通过重建分区表，完美恢复丢失的分区及分区上的数据。",
        "重建分区表后，如果分区上的数据有损坏，可以再使用其他功能恢复分区上的数据。",
        "本功能需要写磁盘扇区，非专业人士请慎重使用。"}},
      {"技术支持", 0, {"立即阅读《软件使用教程》。"}},
  };
  return buttons;
}

}  // namespace

CMainMenuDlg::CMainMenuDlg(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("mainMenu"));
  setStyleSheet(QStringLiteral("QPushButton#bigButton { min-height: 110px; font-size: 18px; font-weight: bold; }"
                               "QLabel#helpLine { font-size: 14px; }"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  int n = 0;
  for (const BigButton& button : BigButtons()) {
    auto* b = new QPushButton(QString::fromUtf8(button.text), this);
    // Mode 0 marks buttons that only carry help: they get the small style, no place in the grid
    // and no click connection.
    b->setObjectName(button.mode != 0 ? QStringLiteral("bigButton") : QStringLiteral("smallButton"));
    // Every button is filtered, including the small ones, so hovering over any of them shows its
    // lines.
    b->installEventFilter(this);
    buttons_.emplace_back(b, ToList(button.lines));
    if (button.mode != 0) {
      // The mode buttons fill columns 0, 1 and 2 of row 0 in table order.
      grid->addWidget(b, 0, n++);
      const int mode = button.mode;
      connect(b, &QPushButton::clicked, this, [this, mode]() { Q_EMIT modeChosen(mode); });
    }
  }
  layout->addStretch(1);
  layout->addLayout(grid);
  auto* others = new QHBoxLayout;
  others->addStretch(1);
  // The small buttons are found again by the object name set above and keep their table order.
  for (auto& [b, lines] : buttons_)
    if (b->objectName() == QStringLiteral("smallButton")) others->addWidget(b);
  layout->addLayout(others);
  // Fills the fixed array of five labels.
  for (QLabel*& line : lines_) {
    line = new QLabel(this);
    line->setObjectName(QStringLiteral("helpLine"));
    layout->addWidget(line);
  }
  layout->addStretch(1);
  ShowLines(ToList(kDefaultLines));
}

bool CMainMenuDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
    QStringList lines = ToList(kDefaultLines);
    // "Leave" always restores the default lines; "Enter" on a listed button shows that button's
    // lines instead. The base result is returned, so the button still gets the event.
    if (event->type() == QEvent::Enter)
      for (auto& [b, help] : buttons_)
        if (b == watched) lines = help;
    ShowLines(lines);
  }
  return QWidget::eventFilter(watched, event);
}

void CMainMenuDlg::ShowLines(const QStringList& lines) {
  // Labels beyond the list are emptied, and lines beyond the fifth are not shown. The one-line
  // "技术支持" help leaves labels 1 to 4 blank.
  for (size_t i = 0; i < lines_.size(); ++i)
    lines_[i]->setText(static_cast<qsizetype>(i) < lines.size() ? lines[static_cast<qsizetype>(i)] : QString());
}

QStringList CMainMenuDlg::HelpLines() const {
  QStringList out;
  for (QLabel* l : lines_)
    if (!l->text().isEmpty()) out << l->text();
  return out;
}

QPushButton* CMainMenuDlg::Button(const QString& text) const {
  for (const auto& [b, lines] : buttons_)
    if (b->text() == text) return b;
  return nullptr;
}

}  // namespace trovium::ui
