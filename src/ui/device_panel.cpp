/*
 * Shows the machine's disks and partitions, plus loaded disk images, in a two-group tree, and
 * turns clicks into back and start requests. devices_ is the single list behind the tree: each
 * leaf stores its index into it under kEntryRole, and Selected maps the selected leaf back through
 * that index. Refresh fills devices_ from the core's enumeration worker while a progress dialog
 * runs, then appends the images kept in images_. AddImage appends to both lists. Fill rebuilds
 * every leaf from devices_ and reselects a given entry.
 */
#include "ui/device_panel.h"
#include "ui/progress_dialog.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <atomic>
#include <optional>

#include "app/app_core.h"
#include "app/source_choice.h"
#include "core/size_text.h"
#include "core/soft_config.h"
#include "io/recovery_mode.h"
#include "ui/message_box.h"

namespace trovium::ui {

namespace {

// Process-wide rather than per panel, so the check box state outlives the panel and is read
// through ScanSettingsEnabled.
std::atomic<bool> g_scan_settings_enabled{false};

constexpr char kHintText[] = "请点击选择丢失数据的分区或存储设备，然后点击右下角的\"开始扫描\"按钮扫描丢失的数据。";
constexpr char kNoUsbDeviceText[] =
    "获取USB存储设备信息失败!\n可能是USB设备未连接电脑，或USB接触不良，请确保USB设备已连接电脑，再点击下面的[刷新]按钮！";
constexpr char kNoDeviceText[] = "获取设备信息失败!";
constexpr char kSettingsOnText[] = "已启用扫描参数设置功能，点\"下一步\"按钮后弹出设置对话框！";
constexpr char kSettingsOffText[] = "已禁用扫描参数设置功能！";
constexpr char kEnumeratingText[] = "正在获取磁盘上的分区信息，请耐心等候！";
// Item data role holding a leaf's index into devices_.
constexpr int kEntryRole = Qt::UserRole + 1;

}  // namespace

bool ScanSettingsEnabled() { return g_scan_settings_enabled.load(); }

int DeviceListType(int mode) {
  // "ShowDev" overrides the mode and always gives list type 0; modes not listed below fall back to
  // 1.
  if (IsSoftCfgOn("ShowDev")) return 0;
  switch (mode) {
    case kModeAll: return 0;
    case kModeUsb: return 3;
    case kModeDisk: return 2;
    default: return 1;
  }
}

CDevSelDlg::CDevSelDlg(app::AppCore& core, QWidget* parent) : QWidget(parent), core_(core) {
  setObjectName(QStringLiteral("devicePanel"));
  auto* layout = new QVBoxLayout(this);
  list_ = new QTreeWidget(this);
  list_->setColumnCount(4);
  list_->setHeaderLabels({QStringLiteral("名称"), QStringLiteral("容量"), QStringLiteral("文件系统"),
                          QStringLiteral("卷标")});
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setRootIsDecorated(true);
  list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  disks_ = new QTreeWidgetItem(list_, {QStringLiteral("磁盘")});
  parts_ = new QTreeWidgetItem(list_, {QStringLiteral("分区")});
  for (QTreeWidgetItem* g : {disks_, parts_}) {
    // Selected also treats any parentless item as no selection.
    g->setFlags(Qt::ItemIsEnabled);  // a group header is never selected
    g->setFirstColumnSpanned(true);
    QFont f = g->font(0);
    f.setBold(true);
    g->setFont(0, f);
  }
  layout->addWidget(list_, 1);
  hint_ = new QLabel(QString::fromUtf8(kHintText), this);
  hint_->setObjectName(QStringLiteral("hintLine"));
  hint_->setWordWrap(true);
  // Subtracting the layout spacing keeps the label and its gap together at 70 pixels.
  hint_->setMinimumHeight(70 - layout->spacing());
  layout->addWidget(hint_);

  auto* buttons = new QHBoxLayout;
  settings_ = new QCheckBox(QStringLiteral("启用扫描参数设置"), this);
  refresh_ = new QPushButton(QStringLiteral("刷新"), this);
  image_ = new QPushButton(QStringLiteral("加载镜像"), this);
  back_ = new QPushButton(QStringLiteral("上一步"), this);
  next_ = new QPushButton(QStringLiteral("下一步"), this);
  next_->setDefault(true);
  buttons->addWidget(settings_);
  buttons->addStretch(1);
  for (QPushButton* b : {refresh_, image_, back_, next_}) buttons->addWidget(b);
  layout->addLayout(buttons);

  connect(list_, &QTreeWidget::itemClicked, this, [](QTreeWidgetItem* item) {
    // A single click on a group header toggles its expansion; leaves are left to normal selection.
    if (item->parent() == nullptr) item->setExpanded(!item->isExpanded());
  });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (item->parent() != nullptr) Q_EMIT startRequested(true);
  });
  connect(refresh_, &QPushButton::clicked, this, &CDevSelDlg::Refresh);
  connect(image_, &QPushButton::clicked, this, &CDevSelDlg::ChooseImage);
  connect(back_, &QPushButton::clicked, this, &CDevSelDlg::backRequested);
  connect(next_, &QPushButton::clicked, this, [this]() { Q_EMIT startRequested(false); });
  connect(settings_, &QCheckBox::clicked, this, [this](bool on) {
    g_scan_settings_enabled = on;
    ShowMessage(this, on ? kSettingsOnText : kSettingsOffText);
  });
}

void CDevSelDlg::Prepare(int mode, bool with_back) {
  mode_ = mode;
  // Prepare only adjusts buttons; the list itself is filled by Refresh.
  image_->setVisible(mode == kModeDisk);
  back_->setVisible(with_back);
  settings_->setVisible(IsSoftCfgOn("SetParam"));
  settings_->setChecked(ScanSettingsEnabled());
}

void CDevSelDlg::Refresh() {
  // refreshing_ blocks a second Refresh started from the progress dialog's nested event loop.
  if (refreshing_) return;
  refreshing_ = true;
  // The buttons stay disabled while the list is being replaced, so no back, start or image action
  // runs against it.
  for (QPushButton* b : {refresh_, image_, back_, next_}) b->setEnabled(false);
  hint_->setText(QString::fromUtf8(kEnumeratingText));
  std::vector<DeviceEntry> found;
  const bool started = core_.StartDeviceEnumeration(roots_);
  if (started) {
    // The worker reads the devices behind the progress dialog, which shows
    // the partitions as they come and closes when the worker has ended;
    // "退出" stops the listing.
    if (!core_.DevicesDone()) {
      // No dialog is shown when the worker has already finished.
      CProgressDlg progress(&core_.device_status(), CProgressDlg::Feed::kMailbox, this);
      progress.exec();
    }
    // DeviceListType picks which devices are taken for the current mode.
    found = core_.TakeDevices(DeviceListType(mode_));
  }
  hint_->setText(QString::fromUtf8(kHintText));
  for (QPushButton* b : {refresh_, image_, back_, next_}) b->setEnabled(true);
  refreshing_ = false;
  if (!started) return;  // a listing still runs: the list stays as it is
  const bool none = found.empty();
  // The selection survives the refill (an image opened before the list came).
  std::optional<DeviceEntry> keep;
  // The selection is copied before devices_ is replaced, because Selected returns a pointer into
  // it.
  if (const DeviceEntry* selected = Selected()) keep = *selected;
  devices_ = std::move(found);
  // Loaded images are appended after every refill, so they survive a refresh.
  devices_.insert(devices_.end(), images_.begin(), images_.end());
  Fill(keep);
  // No "nothing found" message is shown while the program is closing.
  if (none && !core_.closing())
    ShowMessage(this, IsSoftCfgOn("ShowUsbDev") || mode_ == kModeUsb ? kNoUsbDeviceText : kNoDeviceText);
}

// The same device entry: same node, same place on it.
static bool SameEntry(const DeviceEntry& a, const DeviceEntry& b) {
  // Display name, size and label are not compared, so an entry whose text changed keeps the
  // selection.
  return a.kind == b.kind && a.device_path == b.device_path && a.volume_path == b.volume_path &&
         a.start_lba == b.start_lba;
}

void CDevSelDlg::Fill(std::optional<DeviceEntry> keep) {
  list_->clearSelection();
  for (QTreeWidgetItem* g : {disks_, parts_}) qDeleteAll(g->takeChildren());
  for (size_t i = 0; i < devices_.size(); ++i) {
    const DeviceEntry& e = devices_[i];
    QTreeWidgetItem* group = e.kind == kDeviceVolume ? parts_ : disks_;
    auto* item = new QTreeWidgetItem(group);
    item->setText(0, QString::fromStdString(e.display_name));
    item->setText(1, QString::fromStdString(FormatSectors(e.sector_count)));
    item->setText(2, QString::fromStdString(e.fs_name));
    item->setText(3, QString::fromStdString(e.label));
    item->setToolTip(0, QString::fromStdString(e.kind == kDeviceVolume ? e.volume_path : e.device_path));
    // Selected reads this position in devices_ back.
    item->setData(0, kEntryRole, static_cast<qulonglong>(i));
    if (keep && SameEntry(*keep, e)) {
      item->setSelected(true);
      list_->setCurrentItem(item);
      // Only the first matching entry is selected, since keep is cleared after it.
      keep.reset();
    }
  }
  disks_->setExpanded(true);
  parts_->setExpanded(true);
}

const DeviceEntry* CDevSelDlg::Selected() const {
  const QList<QTreeWidgetItem*> items = list_->selectedItems();
  // Group headers have no parent and carry no index, so they count as no selection.
  if (items.isEmpty() || items.front()->parent() == nullptr) return nullptr;
  const size_t i = items.front()->data(0, kEntryRole).toULongLong();
  // The pointer refers into devices_ and is valid only until the next Refresh or AddImage.
  return i < devices_.size() ? &devices_[i] : nullptr;
}

void CDevSelDlg::ChooseImage() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("加载镜像"));
  // A cancelled dialog returns an empty path and adds nothing.
  if (!path.isEmpty()) AddImage(path.toStdString());
}

bool CDevSelDlg::AddImage(const std::string& path) {
  DeviceEntry entry;
  const app::ImageCheck check = app::MakeImageEntry(path, entry);
  if (check != app::ImageCheck::kOk) {
    ShowMessage(this, app::ImageCheckText(check, path));
    return false;
  }
  // Kept in images_ too, so the next Refresh appends it again.
  images_.push_back(entry);
  devices_.push_back(entry);
  // Passing the new entry to Fill selects it.
  Fill(entry);
  return true;
}

}  // namespace trovium::ui
