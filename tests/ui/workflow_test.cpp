// The desktop program driven as a user drives it, on a real file-system
// image: a mode chosen, the image opened, the scan run to its end, files
// checked in the tree, the export through its dialogs, the recovered bytes
// compared with the image's answer key; the refusals on the way; a second
// instance; closing the window while the scan runs.

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QEnterEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <map>

#include "app/app_core.h"
#include "app/source_choice.h"
#include "core/report.h"
#include "core/soft_config.h"
#include "export/export_engine.h"
#include "platform/fake_block_tree.h"
#include "ui/application.h"
#include "ui/device_panel.h"
#include "ui/gui_test_support.h"
#include "ui/file_filter_dialog.h"
#include "ui/main_window.h"
#include "ui/preview_pane.h"
#include "ui/mode_menu.h"
#include "ui/results_panel.h"
#include "ui/dir_tree_model.h"
#include "ui/file_list_model.h"
#include "ui/results_page.h"

using namespace trovium;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
const QString kKeepWaiting = QStringLiteral("正在扫描丢失的数据，强烈建议您再等几分钟看看扫描情况！是否再等几分钟？");

// The fixture copied and padded with zeros (sparse) to `bytes`.
std::string PaddedCopy(const std::string& fixture, const std::string& folder, qint64 bytes) {
  const std::string out = folder + "/" + std::filesystem::path(fixture).stem().string() + "-padded.img";
  std::filesystem::copy_file(fixture, out, std::filesystem::copy_options::overwrite_existing);
  QFile f(QString::fromStdString(out));
  if (!f.resize(bytes)) return {};
  return out;
}

// A machine with no block devices: the device list stays empty.
platform::BlockDeviceRoots EmptyMachine(const std::string& folder) {
  platform::BlockDeviceRoots roots;
  roots.sysfs = folder + "/sys";
  roots.dev = folder + "/dev";
  roots.mountinfo = folder + "/mountinfo";
  std::filesystem::create_directories(roots.sysfs + "/block");
  std::filesystem::create_directories(roots.dev);
  QFile(QString::fromStdString(roots.mountinfo)).open(QIODevice::WriteOnly);
  return roots;
}

app::StartupOptions Options() {
  app::StartupOptions o;
  o.startup_worker = false;
  return o;
}

QPushButton* ButtonWithText(QWidget* in, const QString& text) {
  for (QPushButton* b : in->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// Answers every modal window while it lives: message boxes are recorded and
// answered with `answer` ("确定" is pressed where there is no such button);
// other dialogs go to `dialog`.
class ModalAnswerer {
 public:
  ModalAnswerer() {
    QObject::connect(&poll_, &QTimer::timeout, [this]() { Tick(); });
    poll_.start(20);
  }
  QStringList texts;
  QString answer = QStringLiteral("否");
  std::function<void(QWidget*)> dialog;

 private:
  void Tick() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      texts << box->text();
      QPushButton* b = ButtonWithText(box, answer);
      if (b == nullptr) b = ButtonWithText(box, QStringLiteral("确定"));
      if (b != nullptr) b->click();
      return;
    }
    if (dialog) dialog(modal);
  }
  QTimer poll_;
};

// The tree node of a directory path in the first volume that holds it (the
// found-files volume left out), children fetched on the way as an expanding
// user would; the volume's root for an empty path.
QModelIndex FindDir(ui::DirTreeModel* model, const QStringList& parts) {
  for (int v = 0; v < model->rowCount(); ++v) {
    QModelIndex at = model->index(v, 0);
    if (model->AddressOf(at) == kFoundVolumeIndex) continue;
    for (const QString& part : parts) {
      if (model->canFetchMore(at)) model->fetchMore(at);
      QModelIndex next;
      for (int r = 0; r < model->rowCount(at); ++r)
        if (model->index(r, 0, at).data(ui::DirTreeModel::kNameRole).toString() == part) next = model->index(r, 0, at);
      at = next;
      if (!at.isValid()) break;
    }
    if (at.isValid()) return at;
  }
  return {};
}

// Checks a directory or file by path as a user does: the parent chosen in
// the path view's tree, the entry's box clicked in the detail list.
bool CheckPath(ui::CFdrexDlg* results, const QStringList& path) {
  ui::CFdrDlg* page = results->page(kFilterTrees);
  const QModelIndex dir = FindDir(page->tree_model(), path.mid(0, path.size() - 1));
  if (!dir.isValid()) return false;
  page->tree()->setCurrentIndex(dir);
  ui::FileListModel* list = page->detail_model();
  for (int r = 0; r < list->rowCount(); ++r)
    if (QString::fromStdString(list->Info(r).name) == path.back()) {
      const QModelIndex at = list->index(r, 0);
      return list->setData(at, Qt::Checked, Qt::CheckStateRole) && at.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    }
  return false;
}



}  // namespace

class WorkflowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    // The single-instance lock lives in the runtime folder.
    QDir().mkpath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    SetSoftCfgOverrideForTesting("ShowDev", "0");
    SetSoftCfgOverrideForTesting("NewMenu", "1");
    SetSoftCfgOverrideForTesting("Splash", "0");
  }
  void cleanup() { SetSoftCfgOverrideForTesting("NewMenu", "1"); }

  void normalGeometry_data();
  void normalGeometry();
  void selectionText_data();
  void selectionText();
  void wholeWorkflowOnAnImage();
  void threeButtonMenu();
  void secondInstanceIsRefused();
  void closingDuringTheScanStopsTheWorkers();
};

void WorkflowTest::normalGeometry_data() {
  QTest::addColumn<QRect>("screen");
  QTest::addColumn<QRect>("window");
  QTest::newRow("large screen: full size, centred") << QRect(0, 0, 1920, 1080) << QRect(405, 156, 1110, 768);
  QTest::newRow("808 high: at the top") << QRect(0, 0, 1366, 808) << QRect(128, 0, 1110, 768);
  QTest::newRow("809 high: centred down") << QRect(0, 0, 1366, 809) << QRect(128, 20, 1110, 768);
  QTest::newRow("small screen: its width, 40 less high") << QRect(0, 0, 1024, 768) << QRect(0, 0, 1024, 728);
  QTest::newRow("second screen") << QRect(1920, 0, 1280, 1024) << QRect(1920 + 85, 128, 1110, 768);
}

void WorkflowTest::normalGeometry() {
  QFETCH(QRect, screen);
  QFETCH(QRect, window);
  QCOMPARE(ui::NormalGeometry(screen), window);
}

void WorkflowTest::selectionText_data() {
  QTest::addColumn<uint>("files");
  QTest::addColumn<qulonglong>("bytes");
  QTest::addColumn<QString>("text");
  QTest::newRow("nothing") << 0u << 0ull << QStringLiteral("请勾选您需要恢复的文件，然后点\"导出\"按钮。");
  QTest::newRow("empty files only") << 3u << 0ull << QStringLiteral("请勾选您需要恢复的文件，然后点\"导出\"按钮。");
  QTest::newRow("1024 B") << 1u << 1024ull << QStringLiteral("您选择了1个文件，共1024 B数据");
  QTest::newRow("1025 B") << 1u << 1025ull << QStringLiteral("您选择了1个文件，共1.00 KB数据");
  QTest::newRow("1 MiB") << 2u << 1048576ull << QStringLiteral("您选择了2个文件，共1024.00 KB数据");
  QTest::newRow("1 MiB + 1") << 2u << 1048577ull << QStringLiteral("您选择了2个文件，共1.00 MB数据");
  QTest::newRow("1 GiB") << 7u << 1073741824ull << QStringLiteral("您选择了7个文件，共1024.00 MB数据");
  QTest::newRow("6 TiB") << 70000u << 6597069766656ull << QStringLiteral("您选择了70000个文件，共6144.00 GB数据");
}

void WorkflowTest::selectionText() {
  QFETCH(uint, files);
  QFETCH(qulonglong, bytes);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(ui::SelectionText(files, bytes)), text);
}

void WorkflowTest::wholeWorkflowOnAnImage() {
  uitest::TempFolder tmp;
  const std::string fixture = uitest::FixtureImage("fat32.img");
  const std::string image = PaddedCopy(fixture, tmp.path(), 128 * kMiB);
  QVERIFY(!image.empty());
  const std::string out = tmp.File("out");
  std::filesystem::create_directories(out);

  ModalAnswerer answers;
  ui::CTroviumApp app(Options());
  QVERIFY(app.InitInstance());
  ui::CTroviumDlg* w = app.MainWindow(EmptyMachine(tmp.path()));
  w->Start();
  QVERIFY(w->isVisible());
  QCOMPARE(w->size(), w->size().boundedTo(QSize(1110, 768)));

  // The six-mode menu, "万能恢复" selected; another mode shows its help.
  ui::CBitMenuDlg* menu = w->bit_menu();
  QCOMPARE(w->CurrentPanel(), menu);
  QCOMPARE(menu->SelectedMode(), 1);
  QCOMPARE(menu->HelpTitle(), QStringLiteral("深度磁盘扫描，适用绝大多数情况"));
  QCOMPARE(menu->HelpBullets().size(), 5);
  uitest::MaybeShot(w, QStringLiteral("menu"));
  ButtonWithText(menu, QStringLiteral("磁盘分区丢失"))->click();
  QCOMPARE(menu->SelectedMode(), 6);
  QCOMPARE(menu->HelpTitle(), QStringLiteral("恢复磁盘分区中丢失的文件"));

  // "开始恢复": the device list of mode 6, read from a machine without disks.
  menu->start_button()->click();
  ui::CDevSelDlg* devices = w->device_panel();
  QCOMPARE(w->CurrentPanel(), devices);
  QCOMPARE(w->mode(), 6);
  QCOMPARE(answers.texts.value(0), QStringLiteral("获取设备信息失败!"));
  QVERIFY(devices->image_button()->isVisibleTo(w));
  QVERIFY(devices->back_button()->isVisibleTo(w));

  // Refusals: nothing selected, an image that cannot be opened, one too small.
  devices->next_button()->click();
  QCOMPARE(answers.texts.value(1), QString::fromUtf8(app::kNoSelectionText));
  QVERIFY(!devices->AddImage(tmp.File("missing.img")));
  QCOMPARE(answers.texts.value(2), QString::fromUtf8(app::kOpenFileFailedText));
  QVERIFY(!devices->AddImage(fixture));
  QCOMPARE(answers.texts.value(3), QString::fromUtf8(app::kImageTooSmallText));

  // An image of exactly 128 MiB is taken; the padded one is listed and selected.
  QVERIFY(devices->AddImage(uitest::FixtureImage("disk-mbr.img")));
  QCOMPARE(devices->Selected()->device_sectors, uint64_t(262144));
  QVERIFY(devices->AddImage(image));
  const DeviceEntry* selected = devices->Selected();
  QVERIFY(selected != nullptr);
  QCOMPARE(selected->device_path, image);
  QCOMPARE(selected->device_sectors, uint64_t(262144));
  uitest::MaybeShot(w, QStringLiteral("devices"));

  // A double-click asks first; "否" starts nothing.
  Q_EMIT devices->list()->itemDoubleClicked(devices->list()->currentItem(), 0);
  QCOMPARE(answers.texts.value(4), QStringLiteral("是否立即扫描'fat32-padded.img'？"));
  QCOMPARE(w->CurrentPanel(), devices);
  QVERIFY(app.core().scan() == nullptr);

  // "下一步": the scan runs and ends; the results panel shows its tree.
  devices->next_button()->click();
  ui::CFdrexDlg* results = w->results_panel();
  QCOMPARE(w->CurrentPanel(), results);
  uitest::MaybeShot(w, QStringLiteral("scanning"));
  QTRY_VERIFY_WITH_TIMEOUT(app.core().scan() != nullptr && app.core().scan()->Done() && !results->ScanBarShown(),
                           300000);
  QCOMPARE(answers.texts.size(), 5);  // the scan asked nothing
  // The post-scan step entered the files into the type view: its root counts them.
  ui::DirTreeModel* types = results->page(kViewByType)->tree_model();
  QCOMPARE(types->RootCount(), 1);
  const QString type_root = types->index(0, 0).data().toString();
  QVERIFY2(type_root.startsWith(QStringLiteral("文件类型 (")) && !type_root.contains(QStringLiteral("(0个文件)")),
           qPrintable(type_root));
  QCOMPARE(results->selection_label()->text(), QStringLiteral("请勾选您需要恢复的文件，然后点\"导出\"按钮。"));

  // Nothing checked: the export says so.
  results->export_button()->click();
  QCOMPARE(answers.texts.value(5), QString::fromUtf8(kNothingCheckedText));

  // Check a folder and two files.
  const QList<QStringList> picks = {{QStringLiteral("Documents"), QStringLiteral("Holiday")},
                                    {QStringLiteral("文档"), QStringLiteral("报告 最终版.txt")},
                                    {QStringLiteral("todo.txt")}};
  for (const QStringList& p : picks) QVERIFY2(CheckPath(results, p), qPrintable(p.join('/')));
  QTRY_COMPARE(results->selection_label()->text(), QStringLiteral("您选择了5个文件，共1.98 MB数据"));
  uitest::MaybeShot(w, QStringLiteral("results"));

  // "导出": the folder given in the export dialog, the finished dialog closed.
  bool asked_folder = false;
  QString summary;
  answers.dialog = [&](QWidget* d) {
    if (d->windowTitle() == QStringLiteral("准备恢复文件")) {
      asked_folder = true;
      uitest::MaybeShot(d, QStringLiteral("export-dialog"));
      d->findChild<QLineEdit*>()->setText(QString::fromStdString(out));
      ButtonWithText(d, QStringLiteral("确定"))->click();
    } else if (d->windowTitle() == QStringLiteral("恢复成功")) {
      for (QLabel* l : d->findChildren<QLabel*>()) summary += l->text();
      uitest::MaybeShot(d, QStringLiteral("export-done"));
      ButtonWithText(d, QStringLiteral("关闭"))->click();
    }
  };
  results->export_button()->click();
  QVERIFY(asked_folder);
  QVERIFY2(summary.contains(QStringLiteral("5个文件")), qPrintable(summary));
  QCOMPARE(answers.texts.size(), 6);

  // The recovered files hold the bytes that were written into the image.
  const std::map<QString, QByteArray> truth = uitest::TruthMd5(QStringLiteral("fat32.img"));
  QVERIFY(!truth.empty());
  const QStringList expected = {QStringLiteral("Documents/Holiday/changelog.txt"),
                                QStringLiteral("Documents/Holiday/journal.txt"),
                                QStringLiteral("Documents/Holiday/raw/hello.c"),
                                QStringLiteral("文档/报告 最终版.txt"), QStringLiteral("todo.txt")};
  QStringList written;
  QDirIterator it(QString::fromStdString(out), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (!path.endsWith(QStringLiteral("/report.json"))) written << path;
  }
  QCOMPARE(written.size(), expected.size());
  for (const QString& e : expected) {
    QString found;
    for (const QString& path : written)
      if (path.endsWith(QLatin1Char('/') + e)) found = path;
    QVERIFY2(!found.isEmpty(), qPrintable(e));
    QVERIFY2(truth.count(e) == 1, qPrintable(e));
    QCOMPARE(uitest::Md5Of(found), truth.at(e));
  }

  // Each view of the real results, as details and as thumbnails.
  for (int32_t view : {int32_t(kViewByType), int32_t(kViewByCtime), int32_t(kViewByMtime), kFilterTrees}) {
    results->view_button(view)->click();
    QCOMPARE(results->current_view(), view);
    results->details_button()->click();
    uitest::MaybeShot(w, QStringLiteral("view%1-details").arg(view + 2));
    results->thumbs_button()->click();
    uitest::MaybeShot(w, QStringLiteral("view%1-thumbs").arg(view + 2));
  }

  // A file previewed from the lists: the pane beside them shows its text.
  uint32_t todo_volume = 0, todo_record = 0;
  for (uint32_t v = kFirstRealVolume; v < app.core().store().VolumeCount() && todo_volume == 0; ++v)
    app.core().store().ReadVolume(v, [&](const VolumeRecord& vol) {
      for (uint32_t i = 0; i < vol.files.size(); ++i)
        if (vol.files[i].index == i && vol.files[i].name == "todo.txt") todo_volume = v, todo_record = i;
    });
  QVERIFY(todo_volume != 0);
  Q_EMIT results->previewRequested(todo_volume, todo_record);
  QTRY_VERIFY(w->preview_pane()->block() != nullptr);
  QVERIFY(w->preview_pane()->isVisible());
  QVERIFY(results->preview_slot()->width() > 0);
  const QString shown = w->preview_pane()->text_area()->toPlainText();
  QVERIFY2(shown.contains(QStringLiteral("todo.txt")), qPrintable(shown));
  uitest::MaybeShot(w, QStringLiteral("preview"));

  // "文件搜索": the search dialog's keyword, then the search result view.
  bool searched = false;
  answers.dialog = [&](QWidget* d) {
    if (auto* f = qobject_cast<ui::CFileFilterSetDlg*>(d)) {
      searched = true;
      f->NameEdit()->setText(QStringLiteral("*.c"));
      ButtonWithText(f, QStringLiteral("确定"))->click();
    }
  };
  results->view_button(kFilterResults)->click();
  QVERIFY(searched);
  QCOMPARE(results->current_view(), kFilterResults);
  QCOMPARE(app.core().store().FilterMode(), kFilterResults);
  answers.dialog = nullptr;
  QCOMPARE(answers.texts.size(), 6);

  // "上一步" after the scan: back to the devices without a question.
  results->back_button()->click();
  QCOMPARE(w->CurrentPanel(), devices);
  QCOMPARE(answers.texts.size(), 6);
  w->close();
  QCOMPARE(LiveWorkerCount(), 0);
}

void WorkflowTest::threeButtonMenu() {
  SetSoftCfgOverrideForTesting("NewMenu", "0");
  uitest::TempFolder tmp;
  ModalAnswerer answers;
  ui::CTroviumApp app(Options());
  QVERIFY(app.InitInstance());
  ui::CTroviumDlg* w = app.MainWindow(EmptyMachine(tmp.path()));
  w->Start();
  ui::CMainMenuDlg* menu = w->main_menu();
  QCOMPARE(w->CurrentPanel(), menu);
  QCOMPARE(menu->HelpLines().value(0), QStringLiteral("首次使用本软件，强烈建议先阅读《软件使用教程》。"));
  uitest::MaybeShot(w, QStringLiteral("main-menu"));

  // The mouse over a button shows its lines; leaving it, the default ones.
  QPushButton* partition = menu->Button(QStringLiteral("恢复分区的文件"));
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(partition, &enter);
  QCOMPARE(menu->HelpLines().size(), 5);
  QCOMPARE(menu->HelpLines().value(0), QStringLiteral("基于底层存储技术，恢复整个分区上的文件。"));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(partition, &leave);
  QCOMPARE(menu->HelpLines().value(2), QStringLiteral("恢复删除的文件，请点击\"恢复删除的文件\"按钮。"));

  // "恢复删除的文件": mode 2, whose list has no "加载镜像".
  menu->Button(QStringLiteral("恢复删除的文件"))->click();
  QCOMPARE(w->mode(), 2);
  QCOMPARE(w->CurrentPanel(), w->device_panel());
  QVERIFY(!w->device_panel()->image_button()->isVisibleTo(w));
  QCOMPARE(answers.texts.value(0), QStringLiteral("获取设备信息失败!"));
  // The settings check box ("SetParam" is on) says what it did.
  QCheckBox* settings = w->device_panel()->settings_box();
  QVERIFY(settings->isVisibleTo(w));
  settings->click();
  QVERIFY(ui::ScanSettingsEnabled());
  QCOMPARE(answers.texts.value(1), QStringLiteral("已启用扫描参数设置功能，点\"下一步\"按钮后弹出设置对话框！"));
  settings->click();
  QVERIFY(!ui::ScanSettingsEnabled());
  QCOMPARE(answers.texts.value(2), QStringLiteral("已禁用扫描参数设置功能！"));
  w->device_panel()->back_button()->click();
  QCOMPARE(w->CurrentPanel(), menu);
  w->close();
}

void WorkflowTest::secondInstanceIsRefused() {
  app::StartupOptions single = Options();
  single.single_instance = true;
  ui::CTroviumApp first(single);
  QVERIFY(first.InitInstance());
  const QString text = QStringLiteral("已经有一个%1软件运行了!").arg(QString::fromStdString(first.core().ProductName()));

  // In this process: the message, and no start.
  {
    ModalAnswerer answers;
    ui::CTroviumApp second(single);
    QVERIFY(!second.InitInstance());
    QCOMPARE(answers.texts, QStringList{text});
  }

  // The program started again beside us says the same (on its terminal too)
  // and ends when its message is closed; its box cannot be clicked from here,
  // so it is ended once the message is out.
  QProcess other;
  other.start(QStringLiteral(TROVIUM_BIN_DIR "/trovium"), {});
  QVERIFY(other.waitForStarted());
  QByteArray said;
  QElapsedTimer clock;
  clock.start();
  while (!said.contains(text.toUtf8()) && clock.elapsed() < 30000 && other.state() == QProcess::Running) {
    other.waitForReadyRead(200);
    said += other.readAllStandardError();
  }
  other.kill();
  other.waitForFinished();
  QVERIFY2(said.contains(text.toUtf8()), said.constData());
}

void WorkflowTest::closingDuringTheScanStopsTheWorkers() {
  uitest::TempFolder tmp;
  // Big enough (sparse) that the scan is still running when the window closes.
  const std::string image = PaddedCopy(uitest::FixtureImage("fat32.img"), tmp.path(), 4096 * kMiB);
  QVERIFY(!image.empty());
  ModalAnswerer answers;
  ui::CTroviumApp app(Options());
  QVERIFY(app.InitInstance());
  // A machine with one disk, listed before the image.
  test::FakeBlockTree machine(tmp.File("machine"));
  machine.AddDisk("sda", "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0", 6442450944ull, false, "8:0",
                  "ATA", "DISK");
  machine.LinkNode("sda", image);
  ui::CTroviumDlg* w = app.MainWindow(machine.roots());
  w->Start();

  // As `trovium IMAGE` opens it: the device list of mode 6 with the image
  // selected, and still selected when the machine's devices come in.
  QVERIFY(w->OpenImage(image));
  QCOMPARE(w->CurrentPanel(), w->device_panel());
  QCOMPARE(w->mode(), 6);
  w->device_panel()->Refresh();
  QCOMPARE(w->device_panel()->list()->topLevelItem(0)->childCount(), 2);
  QCOMPARE(w->device_panel()->Selected()->device_path, image);
  w->device_panel()->next_button()->click();
  QTRY_VERIFY(app.core().ScanState() == 0 && w->results_panel()->ScanBarShown());
  QTRY_VERIFY(LiveWorkerCount() > 0);  // the threads announce themselves once running

  // "上一步" asks first; "是" keeps waiting on the results.
  answers.answer = QStringLiteral("是");
  w->results_panel()->back_button()->click();
  QCOMPARE(answers.texts.value(0), kKeepWaiting);
  QCOMPARE(w->CurrentPanel(), w->results_panel());
  QCOMPARE(app.core().ScanState(), 0);

  // "否" stops the scan and goes back; a new start is refused until its
  // threads have ended, then taken.
  answers.answer = QStringLiteral("否");
  w->results_panel()->back_button()->click();
  QCOMPARE(answers.texts.value(1), kKeepWaiting);
  QCOMPARE(w->CurrentPanel(), w->device_panel());
  w->device_panel()->next_button()->click();
  QCOMPARE(answers.texts.value(2), QString::fromUtf8(app::kWorkersBusyText));
  QCOMPARE(w->CurrentPanel(), w->device_panel());
  QTRY_VERIFY_WITH_TIMEOUT(LiveWorkerCount() == 0 && app.core().scan()->Done(), 60000);
  w->device_panel()->next_button()->click();
  QCOMPARE(w->CurrentPanel(), w->results_panel());
  QTRY_VERIFY(LiveWorkerCount() > 0);

  // Closing asks the same; "是" keeps the window and the scan.
  answers.answer = QStringLiteral("是");
  w->close();
  QVERIFY(w->isVisible());
  QCOMPARE(answers.texts.value(3), kKeepWaiting);
  QCOMPARE(app.core().ScanState(), 0);

  // "否" closes: the scan stops and every worker has ended when close returns.
  answers.answer = QStringLiteral("否");
  w->close();
  QVERIFY(!w->isVisible());
  QCOMPARE(answers.texts.value(4), kKeepWaiting);
  QCOMPARE(answers.texts.size(), 5);
  QCOMPARE(LiveWorkerCount(), 0);
}

QTEST_MAIN(WorkflowTest)
#include "workflow_test.moc"
