#pragma once
// The device selection panel: the disks and partitions of the machine in two
// groups, disk images added with "加载镜像", and the buttons that go back to
// the menu or start the scan of the selected entry.

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "fs/device_enum.h"
#include "platform/block_devices.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace trovium::app {
class AppCore;
}

namespace trovium::ui {

// The check box "启用扫描参数设置": the settings dialog is shown before a
// scan starts while it is set.
bool ScanSettingsEnabled();

// The device list shown in a recovery mode ("ShowDev" shows every device).
int DeviceListType(int mode);

class CDevSelDlg : public QWidget {
  Q_OBJECT
 public:
  explicit CDevSelDlg(app::AppCore& core, QWidget* parent = nullptr);

  // Where the devices are read from (tests give an empty machine).
  void SetDeviceRoots(const platform::BlockDeviceRoots& roots) { roots_ = roots; }
  // Shown for a mode: its list type, "加载镜像" in mode 6, "上一步" when
  // there is a menu to go back to.
  void Prepare(int mode, bool with_back);
  // "刷新": the devices read on the enumeration worker (the UI keeps
  // serving events meanwhile), then the list filled.
  void Refresh();
  // "加载镜像" with a chosen file: checked, appended and selected; a message
  // when it is refused. True when it was added.
  bool AddImage(const std::string& path);

  // The selected entry, or null.
  const DeviceEntry* Selected() const;
  QTreeWidget* list() const { return list_; }
  QPushButton* next_button() const { return next_; }
  QPushButton* back_button() const { return back_; }
  QPushButton* image_button() const { return image_; }
  QCheckBox* settings_box() const { return settings_; }
  bool refreshing() const { return refreshing_; }

 Q_SIGNALS:
  void backRequested();
  // "下一步" (false) or a double-click on an entry (true: ask first).
  void startRequested(bool by_double_click);

 private:
  // The list made again from devices_, with `keep` selected when listed.
  void Fill(std::optional<DeviceEntry> keep);
  void ChooseImage();

  app::AppCore& core_;
  platform::BlockDeviceRoots roots_;
  int mode_ = 6;
  std::vector<DeviceEntry> devices_;  // enumerated, then the images
  std::vector<DeviceEntry> images_;
  QTreeWidget* list_ = nullptr;
  QTreeWidgetItem* disks_ = nullptr;
  QTreeWidgetItem* parts_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* image_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* next_ = nullptr;
  QCheckBox* settings_ = nullptr;
  QLabel* hint_ = nullptr;
  bool refreshing_ = false;
};

}  // namespace trovium::ui
