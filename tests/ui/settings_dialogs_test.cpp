// The scan-settings dialog and the search dialog driven as a user would:
// typing into the edits, clicking the boxes and the tree, pressing "确定".
// Message boxes are answered by a scripted prompt; what they said is checked.

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/filter_input.h"
#include "app/settings_input.h"
#include "content/file_type_table.h"
#include "core/user_prompt.h"
#include "io/recovery_mode.h"
#include "platform/opener.h"
#include "scan/job_state.h"
#include "app/app_core.h"
#include "ui/application.h"
#include "ui/device_panel.h"
#include "ui/main_window.h"
#include "ui/file_filter_dialog.h"
#include "ui/file_type_page.h"
#include "ui/gui_test_support.h"
#include "ui/scan_settings_dialog.h"

namespace trovium::ui {
namespace {

// One TiB in 512-byte sectors is 2^40 / 2^9 = 2^31 = 2147483648, so two of them, 4294967296, is
// the first sector count that needs more than 32 bits.
constexpr uint64_t kTiBSectors = (uint64_t{1} << 40) / 512;

// The scan range starts at `start` and runs `count` sectors, and the priority start is set to the
// same sector. PrioritySize keeps its default. For example, Prepared(2048, 1000000) covers sectors
// 2048 to 1002047.
ScanSettings Prepared(uint64_t start, uint64_t count) {
  ScanSettings s;
  s.ScanRangeStart = s.PriorityStart = start;
  s.ScanRangeCount = count;
  return s;
}

// Replaces the text of an edit by typing it, as a user would.
void Retype(QLineEdit* edit, const QString& text) {
  // Selecting everything and pressing Backspace empties the edit. Each character of `text` then
  // arrives as its own keystroke, so the dialog's check on every key runs just as it would for a
  // user.
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

// Clicks a check box on its indicator, where a user clicks it.
void Tick(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2)); }

// Answers the real message boxes of a running program with their first
// button (recording their texts) and hands the settings dialog to `dialog`.
class BoxAnswerer {
 public:
  // Dialogs run modally by the program block the test's own code, so a 20 ms timer answers them
  // from inside the event loop. This covers message boxes and the scan-settings dialog.
  explicit BoxAnswerer(std::function<void(CDeepScanSetDlg*)> dialog) : dialog_(std::move(dialog)) {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      // A modal widget that is not shown yet is skipped until a later tick. This keeps a box from
      // being answered before it appears.
      if (modal == nullptr || !modal->isVisible()) return;
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        texts.push_back(box->text().toStdString());
        // The first button is clicked. A box with no buttons is recorded on every tick but stays
        // open.
        if (!box->buttons().isEmpty()) box->buttons().front()->click();
      } else if (auto* d = qobject_cast<CDeepScanSetDlg*>(modal)) {
        // The count rises on each tick that finds the dialog modal. It stays at one only if the
        // callback closes the dialog on its first call, as the OK click below does.
        ++dialogs;
        dialog_(d);
      }
    });
    poll_.start(20);
  }
  // The message-box texts in the order the boxes appeared.
  std::vector<std::string> texts;
  int dialogs = 0;

 private:
  // This callback gets the live scan-settings dialog each time it is the visible modal widget.
  std::function<void(CDeepScanSetDlg*)> dialog_;
  QTimer poll_;
};

// The type table is rebuilt from its defaults and written back, so category and type ticks changed
// by one test do not carry into the next. It runs in both init and cleanup.
void ResetTypeTable() {
  FileTypeTable pristine;
  fill_file_type_table(pristine);
  write_back_file_type_selection(pristine.categories, pristine.rows);
}

}  // namespace

// The prompt and job state are hooked up in init() and released in cleanup() for each test. The
// tests drive both dialogs directly, or through their Run… functions, with the keyboard and mouse.
class SettingsDialogsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The program style is applied once, so the dialogs lay out and draw as they do in the program.
  void initTestCase() { ApplyProgramStyle(); }
  void init() {
    // Messages shown by the dialogs go to the scripted prompt instead of real boxes, and Texts()
    // reads them back. cleanup() unhooks it.
    SetUserPrompt(&prompt_);
    // Stored scan settings start fresh for each test. The !ScanSettingsFilled() checks in
    // okRefusesInvalidRanges rely on this.
    ResetJobStateForTesting();
    ResetTypeTable();
  }
  void cleanup() {
    SetUserPrompt(nullptr);
    ResetTypeTable();
  }

  // Each priority edit checks every key as it is typed. A refused key is reported once and leaves
  // the text as it was, and the label beside the edit shows the typed sector count as whole GB.
  void priorityEditsRefuseWhileTyping() {
    CDeepScanSetDlg dialog(Prepared(2048, 1000000));
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("参数设置"));
    // The scan range fields come from the prepared settings and cannot be typed into.
    QVERIFY(dialog.RangeStartEdit()->isReadOnly());
    QVERIFY(dialog.RangeCountEdit()->isReadOnly());
    const struct {
      QLineEdit* edit;
      QLabel* label;
      const char* refusal;
    } edits[] = {
        {dialog.PriorityStartEdit(), dialog.PriorityStartLabel(), "优先扫描地址输入不合法!"},
        {dialog.PrioritySizeEdit(), dialog.PrioritySizeLabel(), "优先扫描范围输入不合法!"},
    };
    for (const auto& e : edits) {
      // 4294967296 sectors × 512 bytes is 2^41 bytes, which is 2048 GB in the label.
      Retype(e.edit, QStringLiteral("4294967296"));  // 2 TiB in sectors: past 32 bits
      QCOMPARE(e.label->text(), QStringLiteral("2048(GB)"));
      // Ten digits that still make a valid number raise no message.
      QVERIFY(Texts().empty());
      // A letter is refused: one message appears, and the text stays the ten digits.
      QTest::keyClick(e.edit, Qt::Key_X);
      QCOMPARE(Texts(), std::vector<std::string>{e.refusal});
      QCOMPARE(e.edit->text(), QStringLiteral("4294967296"));
      Retype(e.edit, QStringLiteral("12"));
      // 12 sectors is 6144 bytes, which truncates to 0 GB.
      QCOMPARE(e.label->text(), QStringLiteral("0(GB)"));
      // The 21st digit could only overflow 64 bits.
      Retype(e.edit, QStringLiteral("184467440737095516159"));
      QCOMPARE(Texts(), std::vector<std::string>{e.refusal});
      // The first 20 digits are 2^64−1, which is kept. Only the 21st digit is refused, so exactly
      // one message appears.
      QCOMPARE(e.edit->text(), QStringLiteral("18446744073709551615"));
      // (2^64−1) × 512 bytes divided by 2^30 is just under 2^43 = 8796093022208, so the whole GB
      // shown are 8796093022207.
      QCOMPARE(e.label->text(), QStringLiteral("8796093022207(GB)"));
    }
  }

  // On OK, the priority block must lie inside the prepared range of sectors 2048 to 1002047. The
  // start must be inside the range, and start + size must not pass 1002048.
  void okRefusesInvalidRanges() {
    const ScanSettings prepared = Prepared(2048, 1000000);
    const struct {
      QString start, size;
      const char* text;
    } cases[] = {
        {QStringLiteral("1002048"), QStringLiteral("1000"), "输入的优先扫描起始地址不合法！"},
        {QStringLiteral("2047"), QStringLiteral("1000"), "输入的优先扫描起始地址不合法！"},
        {QStringLiteral("2049"), QStringLiteral("1000000"), "输入的优先扫描范围不合法！"},
    };
    // The rows in order are: a start one past the last sector, a start one before the first
    // sector, and a start of 2049 whose 1000000 sectors end at 1002049, one sector beyond the
    // range.
    for (const auto& c : cases) {
      CDeepScanSetDlg dialog(prepared);
      dialog.show();
      Retype(dialog.PriorityStartEdit(), c.start);
      Retype(dialog.PrioritySizeEdit(), c.size);
      QVERIFY(Texts().empty());
      QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
      // These OK-time messages are worded differently from the ones given while typing.
      QCOMPARE(Texts(), std::vector<std::string>{c.text});
      // A refused OK keeps the dialog open with the typed fields as they were, and stores nothing.
      QVERIFY(dialog.isVisible());
      QCOMPARE(dialog.PriorityStartEdit()->text(), c.start);  // fields kept
      QVERIFY(!ScanSettingsFilled());
    }
    // Text that did not come from typing is caught on OK all the same.
    CDeepScanSetDlg dialog(prepared);
    dialog.show();
    // setText skips the key-by-key check. OK still refuses the text, with the same message the
    // size edit gives while typing.
    dialog.PrioritySizeEdit()->setText(QStringLiteral("12ab"));
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    QCOMPARE(Texts(), std::vector<std::string>{"优先扫描范围不合法!"});
    QVERIFY(dialog.isVisible());
  }

  // The prepared range is sectors 4294969344 to 8589934591. The typed start 3×2^31+7 = 6442450951
  // and size 2147483641 end exactly at the 4 TiB mark.
  void okStoresTheBlock() {
    // The second half of a 4 TiB disk: every sector number is past 32 bits.
    const ScanSettings prepared = Prepared(2 * kTiBSectors + 2048, 2 * kTiBSectors - 2048);
    CDeepScanSetDlg dialog(prepared);
    dialog.show();
    QCOMPARE(dialog.RangeStartEdit()->text(), QString::number(prepared.ScanRangeStart));
    const uint64_t start = 3 * kTiBSectors + 7;
    const uint64_t size = 4 * kTiBSectors - start;
    Retype(dialog.PriorityStartEdit(), QString::number(start));
    Retype(dialog.PrioritySizeEdit(), QString::number(size));
    // 6442450951 × 512 bytes is just over 3072 × 2^30, so the label shows 3072 GB.
    QCOMPARE(dialog.PriorityStartLabel()->text(), QStringLiteral("3072(GB)"));
    QCheckBox* align = dialog.OptionBox(0);
    QCheckBox* ntfs = dialog.OptionBox(3);
    QCheckBox* dups = dialog.OptionBox(9);
    QCOMPARE(align->text(), QStringLiteral("文件起始地址簇对齐"));
    QCOMPARE(ntfs->text(), QStringLiteral("分析NTFS文件系统"));
    QCOMPARE(dups->text(), QStringLiteral("清除重复的文件"));
    // By default, cluster alignment is off, NTFS analysis is on and duplicate removal is off. Tick
    // flips each of them.
    QVERIFY(!align->isChecked() && ntfs->isChecked() && !dups->isChecked());
    Tick(align);
    Tick(ntfs);
    Tick(dups);
    uitest::MaybeShot(&dialog, "scan-settings-normal");
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    QVERIFY(Texts().empty());
    // With valid fields, OK accepts the dialog without a message and writes the settings to the
    // shared store.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const ScanSettings stored = GetScanSettings();
    QVERIFY(ScanSettingsFilled());
    // The stored settings equal the ones the dialog reports. Options that were not clicked, such
    // as AnalyseFat, keep their prepared values.
    QCOMPARE(stored, dialog.Settings());
    QCOMPARE(stored.PriorityStart, start);
    QCOMPARE(stored.PrioritySize, size);
    QCOMPARE(stored.ScanRangeStart, prepared.ScanRangeStart);
    QCOMPARE(stored.AlignCarvedFiles, kOptionOn);
    QCOMPARE(stored.AnalyseNtfs, kOptionOff);
    QCOMPARE(stored.RemoveDuplicateFiles, kOptionOn);
    QCOMPARE(stored.AnalyseFat, kOptionOn);
  }

  // A priority size of 0 is not refused. OK then stores the prepared priority block, 4096 and 100,
  // and ignores the typed start of 2048.
  void shortSizeKeepsThePreparedRange() {
    ScanSettings prepared = Prepared(2048, 1000000);
    prepared.PriorityStart = 4096;
    prepared.PrioritySize = 100;
    CDeepScanSetDlg dialog(prepared);
    dialog.show();
    Retype(dialog.PriorityStartEdit(), QStringLiteral("2048"));
    Retype(dialog.PrioritySizeEdit(), QStringLiteral("0"));
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    QVERIFY(Texts().empty());
    QCOMPARE(GetScanSettings().PriorityStart, uint64_t{4096});
    QCOMPARE(GetScanSettings().PrioritySize, uint64_t{100});
  }

  // When ShowAllFoundFiles arrives as kOptionLocked, its box is shown disabled and unchecked, a
  // click changes nothing, and the locked value comes back in both the returned settings and the
  // store.
  void freeSpaceModeLocksShowAll() {
    ScanSettings prepared = Prepared(2048, 1000000);
    prepared.ShowAllFoundFiles = kOptionLocked;
    prepared.AlignCarvedFiles = kOptionOn;
    bool seen = false;
    // WhenModal hands the callback the modal widget that RunScanSettingsDialog opens. The callback
    // ignores any widget that is not the settings dialog.
    uitest::WhenModal([&](QWidget* w) {
      auto* dialog = qobject_cast<CDeepScanSetDlg*>(w);
      if (dialog == nullptr) return;
      QCheckBox* show_all = dialog->OptionBox(1);
      seen = show_all->text() == QStringLiteral("显示所有文件") && !show_all->isEnabled() && !show_all->isChecked();
      Tick(show_all);  // a disabled box does not change
      QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    });
    const std::optional<ScanSettings> chosen = RunScanSettingsDialog(nullptr, prepared, kModeDeleted);
    QVERIFY(seen);
    QVERIFY(chosen.has_value());
    QCOMPARE(chosen->ShowAllFoundFiles, kOptionLocked);
    QCOMPARE(GetScanSettings().ShowAllFoundFiles, kOptionLocked);
    QCOMPARE(GetScanSettings().AlignCarvedFiles, kOptionOn);
  }

  void closeKeepsEverything() {
    SetScanSettings(Prepared(0, 500));
    const ScanSettings before = GetScanSettings();
    // The dialog is edited, and a photo category is unticked, before "关闭" is pressed. Nothing of
    // this may reach the store or the type table.
    uitest::WhenModal([](QWidget* w) {
      auto* dialog = qobject_cast<CDeepScanSetDlg*>(w);
      if (dialog == nullptr) return;
      Retype(dialog->PriorityStartEdit(), QStringLiteral("10"));
      dialog->TypePage()->CategoryItem(kCategoryPhoto)->setCheckState(0, Qt::Unchecked);
      for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("关闭")) QTest::mouseClick(b, Qt::LeftButton);
    });
    // Closing gives no settings, so RunScanSettingsDialog returns an empty optional.
    QVERIFY(!RunScanSettingsDialog(nullptr, Prepared(0, 1000), kModeAll).has_value());
    QCOMPARE(GetScanSettings(), before);
    // jpg is still selected, so the unticked category was never written back.
    QCOMPARE(copy_file_type_table().rows[kFileTypeJpg].selected, 1u);
  }

  // The type page lists 7 categories, with 14 types under the photos category. Toggling a category
  // sets all of its types, and toggling one type makes its category partly checked. The table is
  // written only on OK.
  void categoryClickTicksItsTypes() {
    CDeepScanSetDlg dialog(Prepared(0, 1000));
    dialog.show();
    QTest::mouseClick(dialog.TypePageButton(), Qt::LeftButton);
    QCOMPARE(dialog.Pages()->currentWidget(), static_cast<QWidget*>(dialog.TypePage()));
    CFileTypePage* page = dialog.TypePage();
    QTreeWidget* tree = page->Tree();
    QCOMPARE(tree->topLevelItemCount(), 7);
    QTreeWidgetItem* photos = page->CategoryItem(kCategoryPhoto);
    QCOMPARE(photos->text(0), QStringLiteral("照片"));
    QCOMPARE(photos->childCount(), 14);
    QCOMPARE(page->TypeItem(kFileTypeMpg)->text(0), QStringLiteral("MPG 视频   (mpg;mpeg;vob;m2v;h264)"));
    // html is listed by two categories but belongs to the one its row names.
    QCOMPARE(page->TypeItem(kFileTypeHtml)->parent(), page->CategoryItem(kCategoryOther));
    QCOMPARE(photos->checkState(0), Qt::Checked);

    // The tree needs focus and a current item, so that Space toggles that item's check box.
    tree->setFocus();
    tree->setCurrentItem(photos);
    QTest::keyClick(tree, Qt::Key_Space);
    QCOMPARE(photos->checkState(0), Qt::Unchecked);
    for (int i = 0; i < photos->childCount(); ++i) QCOMPARE(photos->child(i)->checkState(0), Qt::Unchecked);
    QTest::keyClick(tree, Qt::Key_Space);
    for (int i = 0; i < photos->childCount(); ++i) QCOMPARE(photos->child(i)->checkState(0), Qt::Checked);

    // One type off: the category is partly checked; a click on it ticks all again.
    tree->setCurrentItem(page->TypeItem(kFileTypeJpg));
    QTest::keyClick(tree, Qt::Key_Space);
    QCOMPARE(page->TypeItem(kFileTypeJpg)->checkState(0), Qt::Unchecked);
    QCOMPARE(photos->checkState(0), Qt::PartiallyChecked);
    tree->setCurrentItem(photos);
    QTest::keyClick(tree, Qt::Key_Space);
    QCOMPARE(page->TypeItem(kFileTypeJpg)->checkState(0), Qt::Checked);

    // Stored on OK: no audio, and no jpg.
    QTreeWidgetItem* audio = page->CategoryItem(kCategoryAudio);
    tree->setCurrentItem(audio);
    QTest::keyClick(tree, Qt::Key_Space);
    tree->setCurrentItem(page->TypeItem(kFileTypeJpg));
    QTest::keyClick(tree, Qt::Key_Space);
    tree->expandAll();
    uitest::MaybeShot(&dialog, "scan-settings-types");
    // The ticks above are not written yet: mp3 is still selected until OK is pressed.
    QCOMPARE(copy_file_type_table().rows[kFileTypeMp3].selected, 1u);  // nothing written before OK
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // After OK, audio and all its types are off. jpg is off while tif stays on, and the photos
    // category still counts as selected because it is only partly checked.
    const FileTypeTable table = copy_file_type_table();
    QCOMPARE(table.rows[kFileTypeMp3].selected, 0u);
    QCOMPARE(table.rows[kFileTypeWav].selected, 0u);
    QCOMPARE(table.categories[kCategoryAudio].selected, 0u);
    QCOMPARE(table.rows[kFileTypeJpg].selected, 0u);
    QCOMPARE(table.rows[kFileTypeTif].selected, 1u);
    QCOMPARE(table.categories[kCategoryPhoto].selected, 1u);
    QCOMPARE(table.rows[kFileTypeDocx].selected, 1u);
    // Shown again as stored.
    CDeepScanSetDlg again(Prepared(0, 1000));
    QCOMPARE(again.TypePage()->CategoryItem(kCategoryAudio)->checkState(0), Qt::Unchecked);
    QCOMPARE(again.TypePage()->CategoryItem(kCategoryPhoto)->checkState(0), Qt::PartiallyChecked);
  }

  // A shell script stands in for the desktop opener and writes its first argument to a marker
  // file. This shows which path the Help button asked to open.
  void helpOpensTheShippedPage() {
    uitest::TempFolder dir;
    const std::string opener = dir.File("opener.sh");
    const std::string marker = dir.File("opened.txt");
    {
      std::ofstream script(opener);
      script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << marker << "'\n";
    }
    // The script needs execute permission to be spawned.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    platform::SetDesktopOpenerForTesting(opener);
    CDeepScanSetDlg dialog(Prepared(0, 1000));
    dialog.show();
    QTest::mouseClick(dialog.HelpButton(), Qt::LeftButton);
    // The spawned opener is reaped before the marker is read. The test opener is then cleared, so
    // later code uses the normal one.
    platform::ReapSpawned(true);
    platform::SetDesktopOpenerForTesting("");
    std::ifstream in(marker);
    std::string opened;
    std::getline(in, opened);
    // The path opened must be longer than the bare file name and end in "/" plus that name. The
    // page found there must contain the priority-scan heading.
    QVERIFY2(opened.size() > std::string(kScanSettingsHelpFile).size(), opened.c_str());
    QVERIFY(opened.ends_with(std::string("/") + kScanSettingsHelpFile));
    std::ifstream page(opened);
    const std::string html((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    QVERIFY(html.find("优先扫描") != std::string::npos);
  }

  // The size edits hold KB. The default maximum of 134217728 KB is 128 × 1024 × 1024 KB, shown as
  // 128.00 GB, and a key that would pass the limit is refused on the spot.
  void searchDialogRefusesWhileTyping() {
    CFileFilterSetDlg dialog{FileFilter{}};
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("文件搜索设置"));
    QVERIFY(dialog.EnableBox()->isHidden());
    QVERIFY(dialog.AccessedFrom()->isHidden());
    QCOMPARE(dialog.MaxSizeEdit()->text(), QStringLiteral("134217728"));
    QCOMPARE(dialog.MaxSizeEcho()->text(), QStringLiteral("128.00(GB)"));
    Retype(dialog.MaxSizeEdit(), QStringLiteral("139999999"));
    QVERIFY(Texts().empty());
    // 139999999 / 1048576 = 133.514…, shown as 133.51 GB, and no message appears.
    QCOMPARE(dialog.MaxSizeEcho()->text(), QStringLiteral("133.51(GB)"));
    Retype(dialog.MaxSizeEdit(), QStringLiteral("140000000"));
    QCOMPARE(Texts(), std::vector<std::string>{"输入的文件大小不合法!"});
    // The final '0' of 140000000 is refused, which leaves 14000000 KB, that is 13.35 GB. The limit
    // therefore lies between 139999999 and 140000000.
    QCOMPARE(dialog.MaxSizeEdit()->text(), QStringLiteral("14000000"));
    QCOMPARE(dialog.MaxSizeEcho()->text(), QStringLiteral("13.35(GB)"));
    Retype(dialog.MinSizeEdit(), QStringLiteral("1x"));
    QCOMPARE(Texts(), std::vector<std::string>{"输入的文件大小不合法!"});
    // The 'x' is refused and the minimum keeps "1", which is shown as 1 KB.
    QCOMPARE(dialog.MinSizeEdit()->text(), QStringLiteral("1"));
    QCOMPARE(dialog.MinSizeEcho()->text(), QStringLiteral("1(KB)"));
    uitest::MaybeShot(&dialog, "file-filter");
  }

  // Each bad filter is refused on OK, with its own message, and the dialog stays open. An accepted
  // filter is turned into extensions, byte bounds and packed times.
  void searchDialogOkChecks() {
    const QDate day(2019, 3, 5);
    const struct {
      const char* name;
      void (*edit)(CFileFilterSetDlg&);
      const char* text;
    } cases[] = {
        {"dot without asterisk",
         [](CFileFilterSetDlg& d) { QTest::keyClicks(d.NameEdit(), QStringLiteral("photo.jpg")); },
         "只支持通配符 *.扩展名"},
        {"bar", [](CFileFilterSetDlg& d) { QTest::keyClicks(d.NameEdit(), QStringLiteral("a|b")); },
         "多个关键字请用';'隔开！"},
        {"sizes", [](CFileFilterSetDlg& d) { Retype(d.MinSizeEdit(), QStringLiteral("20")); Retype(d.MaxSizeEdit(), QStringLiteral("10")); },
         "文件起始大小大于最大大小，设置不合法！"},
        {"creation", [](CFileFilterSetDlg& d) { d.CreatedFrom()->setDate(QDate(2020, 1, 2)); d.CreatedTo()->setDate(QDate(2020, 1, 1)); },
         "文件创建起始时间大于结束时间，设置不合法！"},
        {"modification", [](CFileFilterSetDlg& d) { d.ModifiedFrom()->setDate(QDate(2020, 1, 2)); d.ModifiedTo()->setDate(QDate(2020, 1, 1)); },
         "文件修改起始时间大于结束时间，设置不合法！"},
    };
    // Each case gets a fresh dialog, so an earlier bad field cannot cause a later refusal.
    for (const auto& c : cases) {
      CFileFilterSetDlg dialog{FileFilter{}};
      dialog.show();
      c.edit(dialog);
      QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
      QVERIFY2(Texts() == std::vector<std::string>{c.text}, c.name);
      QVERIFY2(dialog.isVisible(), c.name);
    }
    // Accepted: the filter comes back.
    FileFilter filter;
    // The name "*.jpg;*.png" is split on ';' into two extensions and no keywords. The size bounds
    // are in KB, and one creation date is used for both ends.
    uitest::WhenModal([day](QWidget* w) {
      auto* d = qobject_cast<CFileFilterSetDlg*>(w);
      if (d == nullptr) return;
      QTest::keyClicks(d->NameEdit(), QStringLiteral("*.jpg;*.png"));
      Retype(d->MinSizeEdit(), QStringLiteral("1"));
      Retype(d->MaxSizeEdit(), QStringLiteral("139999999"));
      d->CreatedFrom()->setDate(day);
      d->CreatedTo()->setDate(day);
      QTest::mouseClick(d->OkButton(), Qt::LeftButton);
    });
    QVERIFY(RunFileFilterDialog(nullptr, filter));
    QVERIFY(Texts().empty());
    QCOMPARE(filter.extensions, (std::vector<std::string>{".jpg", ".png"}));
    QVERIFY(filter.keywords.empty());
    // The minimum of 1 KB becomes 1024 bytes.
    QCOMPARE(filter.min_size, uint64_t{1024});
    // The maximum includes all of its last KB: 139999999 × 1024 + 1023 = 140000000 × 1024 − 1
    // bytes.
    QCOMPARE(filter.max_size, uint64_t{140000000} * 1024 - 1);
    // A single day covers its whole span, from 00:00:00 to 23:59:59.
    QCOMPARE(filter.ctime_from, PackTime(2019, 3, 5, 0, 0, 0));
    QCOMPARE(filter.ctime_to, PackTime(2019, 3, 5, 23, 59, 59));

    // Opened again it shows that filter; "取消" keeps it.
    const FileFilter kept = filter;
    bool shown = false;
    // The dialog must show the stored filter again. Clearing the name and then rejecting has to
    // leave `filter` unchanged and make RunFileFilterDialog return false.
    uitest::WhenModal([&](QWidget* w) {
      auto* d = qobject_cast<CFileFilterSetDlg*>(w);
      if (d == nullptr) return;
      shown = d->NameEdit()->text() == QStringLiteral("*.jpg;*.png") &&
              d->MaxSizeEdit()->text() == QStringLiteral("139999999") && d->CreatedFrom()->date() == day;
      d->NameEdit()->clear();
      d->reject();
    });
    QVERIFY(!RunFileFilterDialog(nullptr, filter));
    QVERIFY(shown);
    QCOMPARE(filter.extensions, kept.extensions);
    QCOMPARE(filter.max_size, kept.max_size);
  }

  // The program itself: with "启用扫描参数设置" set, "下一步" shows the dialog
  // with the block prepared for the chosen image, and the scan runs with
  // what the user confirmed.
  void scanStartOffersTheDialog() {
    uitest::TempFolder tmp;
    // The fixture padded (sparse) to the smallest image the program takes.
    const std::string image = tmp.File("fat32-padded.img");
    std::filesystem::copy_file(uitest::FixtureImage("fat32.img"), image);
    // The fixture is padded to 128 MiB, the smallest image the program accepts.
    QVERIFY(QFile(QString::fromStdString(image)).resize(qint64{128} << 20));
    // 128 MiB / 512 = 2^27 / 2^9 = 262144 sectors, the same as 128 << 11.
    const uint64_t sectors = uint64_t{128} << 11;

    ScanSettings shown;
    // The program opens the dialog itself, so BoxAnswerer fills it in from the event loop. `shown`
    // keeps the settings stored at the moment the dialog appeared.
    BoxAnswerer answers([&](CDeepScanSetDlg* d) {
      shown = GetScanSettings();
      Retype(d->PriorityStartEdit(), QStringLiteral("1000"));
      Retype(d->PrioritySizeEdit(), QStringLiteral("5000"));
      Tick(d->OptionBox(3));  // "分析NTFS文件系统" off
      QTest::mouseClick(d->OkButton(), Qt::LeftButton);
    });
    app::StartupOptions options;
    // No single-instance lock and no startup worker, so the app starts inside the test process
    // without those extras.
    options.single_instance = false;
    options.startup_worker = false;
    CTroviumApp app(options);
    QVERIFY(app.InitInstance());
    CTroviumDlg* w = app.MainWindow();
    QVERIFY(w->OpenImage(image));
    CDevSelDlg* devices = w->device_panel();
    // The check box toggles, so it is clicked only when the setting is not already enabled.
    if (!ScanSettingsEnabled()) devices->settings_box()->click();
    QVERIFY(ScanSettingsEnabled());
    devices->next_button()->click();
    // "下一步" must open the settings dialog exactly once before the scan starts.
    QCOMPARE(answers.dialogs, 1);
    // The dialog saw the prepared block of this image.
    QCOMPARE(shown.ScanRangeStart, uint64_t{0});
    QCOMPARE(shown.ScanRangeCount, sectors);
    QVERIFY(app.core().scan() != nullptr);
    // The scan of the padded image is given up to 300 seconds to finish.
    QTRY_VERIFY_WITH_TIMEOUT(app.core().scan()->Done(), 300000);
    const ScanSettings used = GetScanSettings();
    QCOMPARE(used.PriorityStart, uint64_t{1000});
    QCOMPARE(used.PrioritySize, uint64_t{5000});
    QCOMPARE(used.AnalyseNtfs, kOptionOff);
    // The scan keeps the range prepared for the image, and the confirmed priority block and the
    // NTFS choice are what it used.
    QCOMPARE(used.ScanRangeCount, sectors);
    // Clicking once more turns the setting off and checks that the check box turns it off again.
    devices->settings_box()->click();
    QVERIFY(!ScanSettingsEnabled());
    app.ExitInstance();
  }

 private:
  // What the prompt was told since the last call.
  std::vector<std::string> Texts() {
    // Only the texts added since the previous call are returned. seen_ then moves to the end, so
    // each check sees only new messages.
    std::vector<std::string> texts;
    const auto shown = prompt_.ShownTexts();
    for (size_t i = seen_; i < shown.size(); ++i) texts.push_back(shown[i].text);
    seen_ = shown.size();
    return texts;
  }

  ScriptedPrompt prompt_;
  // The number of prompt texts already returned by Texts(). It is not reset between tests.
  size_t seen_ = 0;
};

}  // namespace trovium::ui

QTEST_MAIN(trovium::ui::SettingsDialogsTest)
#include "settings_dialogs_test.moc"
