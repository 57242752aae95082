// The results browser on real listings: a fixture image listed into the
// store of a real AppCore, and synthetic volumes for the listing rules.
// Browsing the tree, check marks and the summary, the detail list's texts,
// the first selection, sorting by a header, the type view and the search.

#include <QBuffer>
#include <QFileInfo>
#include <QHeaderView>
#include <QTableView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>
#include <set>

#include "app/app_core.h"
#include "core/soft_config.h"
#include "fs/quick_listing.h"
#include "store/volume_builder.h"
#include "ui/dir_tree_model.h"
#include "ui/file_list_model.h"
#include "ui/gui_test_support.h"
#include "ui/pic_list.h"
#include "ui/qt_bridge.h"
#include "ui/qt_picture_codec.h"
#include "content/picture_codec.h"
#include "io/sector_source.h"
#include "content/file_type_table.h"
#include "ui/results_page.h"
#include "ui/results_panel.h"
#include "store/extents.h"
#include "store/found_files.h"
#include "video/video_rebuild.h"

using namespace trovium;

namespace {

// A panel on a core of its own, told of the store's messages as the main
// window tells it.
struct Browser {
  // Members are destroyed in reverse order, so the panel goes first and the core last; the
  // destructor body runs before any of them, detaching the notifier from the store and preview.
  app::AppCore core;
  ui::QtNotifier notifier;
  std::unique_ptr<ui::CFdrexDlg> panel;

  // Single-instance and the startup worker are off so each test gets its own core, with nothing
  // running in the background.
  Browser() {
    app::StartupOptions o;
    o.single_instance = false;
    o.startup_worker = false;
    core.StartUp(o);
    panel = std::make_unique<ui::CFdrexDlg>(core);
    // The store's messages go to the notifier, which passes them to the panel's OnStoreMessage on
    // the UI thread, as the main window wires it.
    QObject::connect(&notifier, &ui::QtNotifier::message, panel.get(), &ui::CFdrexDlg::OnStoreMessage);
    core.store().RegisterWindow(&notifier);
    panel->resize(1100, 700);
    panel->show();
  }
  ~Browser() {
    // Only the thumbnail worker test sets the preview window, but clearing it is harmless for the
    // others.
    core.preview().SetWindow(nullptr);
    core.store().UnregisterWindow(&notifier);
  }

  ui::CFdrDlg* page(int32_t view) const { return panel->page(view); }
};

// ListSource reads the fixture image's volumes and returns false when it cannot; LoadListing then
// loads them into the store under ListingView::kAll.
bool ListFixture(FoundFileStore& store, const std::string& name) {
  const std::string image = uitest::FixtureImage(name);
  std::vector<VolumeRecord> volumes;
  if (!ListSource(image, ListOptions{}, volumes)) return false;
  LoadListing(store, std::move(volumes), ListingView::kAll, image);
  return true;
}

// The child of a tree node by its name; fetched first as expanding does.
QModelIndex Child(ui::DirTreeModel* m, const QModelIndex& parent, const QString& name) {
  // Children are loaded lazily, so without fetchMore a node shows zero rows and every lookup would
  // fail; an invalid index comes back when no child has the name.
  if (m->canFetchMore(parent)) m->fetchMore(parent);
  for (int r = 0; r < m->rowCount(parent); ++r)
    if (m->index(r, 0, parent).data(ui::DirTreeModel::kNameRole).toString() == name) return m->index(r, 0, parent);
  return {};
}

// Returns -1 when no row has the name; callers that pass it to index() get an invalid index.
int RowNamed(ui::FileListModel* m, const QString& name) {
  for (int r = 0; r < m->rowCount(); ++r)
    if (QString::fromStdString(m->Info(r).name) == name) return r;
  return -1;
}

QStringList Names(ui::FileListModel* m) {
  QStringList out;
  for (int r = 0; r < m->rowCount(); ++r) out << QString::fromStdString(m->Info(r).name);
  return out;
}

QString Cell(ui::FileListModel* m, int row, int column) { return m->index(row, column).data().toString(); }

// One volume whose root holds the named files, in this child order.
VolumeRecord FlatVolume(const std::vector<std::pair<std::string, uint64_t>>& files, const std::string& dir = "") {
  // The directory, when given, takes kFirstFoundFileIndex and the files follow; with dir "d" and
  // two files they get kFirstFoundFileIndex + 1 and + 2. BuildTree runs once, after every record
  // is in.
  VolumeRecord v = test::BaseVolume(kFsNtfs);
  v.label = "synthetic";
  uint32_t parent = kRootIndex;
  uint32_t next = kFirstFoundFileIndex;
  if (!dir.empty()) {
    test::Put(v, next, kRootIndex, dir, kStateDir);
    parent = next++;
  }
  for (const auto& [name, size] : files) test::Put(v, next++, parent, name, kStateFile, false, size);
  BuildTree(v);
  return v;
}

// Message boxes answered with their text recorded.
struct Boxes {
  QStringList texts;
  QTimer poll;
  // Polls every 10 ms for a modal QMessageBox, records its text and accepts it; the timer fires
  // inside a box's own event loop, and boxes are caught only while this object lives.
  Boxes() {
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [this]() {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts << box->text();
        box->accept();
      }
    });
    poll.start();
  }
};

}  // namespace

class BrowserTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Runs before each test, so the ClassifyFile override set by some tests does not reach the next.
  void init() { ClearSoftCfgOverridesForTesting(); }
  void browseCheckAndSummary();
  void firstPictureSelected();
  void headerSortsAndLongListsAnnounce();
  void longDirectoryOpensInChildOrder();
  void typeViewListsPictures();
  void searchByNameAndSize();
  void thumbnailsAskOnlyForCellsOnScreen();
  void thumbnailFromThePreviewWorker();
  void commandsOnEntries();
  void rebuiltVideosAnnouncedFromTheirVolume();
};

void BrowserTest::browseCheckAndSummary() {
  Browser b;
  QVERIFY(ListFixture(b.core.store(), "fat32.img"));
  ui::CFdrDlg* page = b.page(kFilterTrees);
  ui::DirTreeModel* tree = page->tree_model();
  QCOMPARE(tree->RootCount(), 1);  // 1226 built the tree: the one volume
  const QModelIndex root = tree->index(0, 0);
  QVERIFY(root.data().toString().contains(QStringLiteral("个文件)")));
  // Files never appear in the tree; directories carry their file counts.
  QVERIFY(!Child(tree, root, QStringLiteral("todo.txt")).isValid());
  const QModelIndex docs = Child(tree, root, QStringLiteral("Documents"));
  QVERIFY(docs.isValid());
  // A directory's label carries the count of files below it: 9 for Documents.
  QCOMPARE(docs.data().toString(), QStringLiteral("Documents     (9个文件)"));
  const QModelIndex holiday = Child(tree, docs, QStringLiteral("Holiday"));
  QVERIFY(holiday.isValid());
  QVERIFY(!Child(tree, docs, QStringLiteral("My Files")).isValid());

  // Choosing a node lists its children: directories first, by name.
  page->tree()->setCurrentIndex(holiday);
  ui::FileListModel* list = page->detail_model();
  // Directories come before files, and each group is in name order.
  QCOMPARE(Names(list), (QStringList{"raw", "changelog.txt", "journal.txt"}));
  QCOMPARE(Cell(list, 0, 0), QStringLiteral("raw     (1个文件)"));
  // The size cell of a directory is blank.
  QCOMPARE(Cell(list, 0, 1), QStringLiteral("      "));
  QCOMPARE(Cell(list, 2, 1), QStringLiteral("   1991 KB"));  // 2 038 507 bytes: 1990 KB and 747 bytes
  QCOMPARE(Cell(list, 1, 1), QStringLiteral("     22 KB"));   // 22 866: 22 KB and 338 bytes
  QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d  \\d\\d:\\d\\d:\\d\\d$")).match(Cell(list, 2, 3)).hasMatch());
  QCOMPARE(list->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("创建时间"));

  // The root lists "placeholder.txt" of 0 bytes.
  page->tree()->setCurrentIndex(root);
  const int empty = RowNamed(list, QStringLiteral("placeholder.txt"));
  QVERIFY(empty >= 0);
  // A 0-byte file shows 0 KB; only a remainder rounds up.
  QCOMPARE(Cell(list, empty, 1), QStringLiteral("      0 KB"));

  // Checking a directory checks what is below it; the summary follows.
  QVERIFY(tree->setData(docs, Qt::Checked, Qt::CheckStateRole));
  QCOMPARE(docs.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
  // The nine file sizes under Documents, 2 652 209 bytes in all.
  const uint64_t docs_bytes = 22866 + 2038507 + 1404 + 3253 + 1584 + 25871 + 2276 + 22215 + 534233;
  // The MB figure drops the byte remainder first: 2 652 209 >> 10 = 2590 KB, and 2590 / 1024 gives
  // 2.53 MB.
  QTRY_COMPARE(b.panel->selection_label()->text(),
               QStringLiteral("您选择了9个文件，共%1 MB数据").arg(double(docs_bytes >> 10) / 1024, 0, 'f', 2));
  // Documents' siblings under the root stay unchecked, so the root is only partly checked.
  QCOMPARE(root.data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
  page->tree()->setCurrentIndex(holiday);
  // The list reads its check marks from the store, so the file checked by way of its directory
  // shows as checked here.
  QCOMPARE(list->index(RowNamed(list, QStringLiteral("journal.txt")), 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

  // One file unchecked in the list: its directories partly checked.
  QVERIFY(list->setData(list->index(RowNamed(list, QStringLiteral("journal.txt")), 0), Qt::Unchecked, Qt::CheckStateRole));
  QTRY_COMPARE(holiday.data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
  QCOMPARE(docs.data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
  // Without journal.txt 613 702 bytes remain; below a megabyte the label counts in KB without
  // truncating, 613 702 / 1024 = 599.32 KB.
  QTRY_COMPARE(b.panel->selection_label()->text(),
               QStringLiteral("您选择了8个文件，共%1 KB数据").arg(double(docs_bytes - 2038507) / 1024, 0, 'f', 2));
  // A partly checked directory clicked: all of it checked again.
  QVERIFY(tree->setData(docs, Qt::Checked, Qt::CheckStateRole));
  QTRY_COMPARE(holiday.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
  // The details and thumbnail buttons switch views, and the one for the view now shown is
  // disabled.
  b.panel->details_button()->click();
  QVERIFY(page->detail_list()->isVisible());
  QVERIFY(!page->thumb_list()->isVisible());
  QVERIFY(!b.panel->details_button()->isEnabled());
  uitest::MaybeShot(b.panel.get(), QStringLiteral("browser-path-details"));
  b.panel->thumbs_button()->click();
  QVERIFY(page->thumb_list()->isVisible());
  QVERIFY(!b.panel->thumbs_button()->isEnabled());
  QVERIFY(b.panel->details_button()->isEnabled());
  page->tree()->setCurrentIndex(root);
  uitest::MaybeShot(b.panel.get(), QStringLiteral("browser-path-thumbs"));
}

void BrowserTest::firstPictureSelected() {
  Browser b;
  const std::vector<std::vector<std::pair<std::string, uint64_t>>> cases = {
      {{"a.txt", 1}, {"b.jpg", 2}, {"c.png", 3}},     // b.jpg
      {{"z.PNG", 1}, {"a.txt", 2}, {"b.jpg", 3}},     // z.PNG, the first in child order
      {{"m.doc", 1}, {"k.txt", 2}},                   // no picture: the first entry
  };
  const QStringList expect = {"b.jpg", "z.PNG", "m.doc"};
  for (size_t k = 0; k < cases.size(); ++k) {
    // An empty store and a reset panel per case, so each volume is added to a clean state.
    b.core.store().Reset(VolumeRecord{}, false);
    b.panel->ResetForScan();
    const uint32_t volume = b.core.store().AddVolume(FlatVolume(cases[k], "d"), true);
    QVERIFY(volume >= kFirstRealVolume);
    ui::CFdrDlg* page = b.page(kFilterTrees);
    // kFirstFoundFileIndex is the directory "d" that FlatVolume made.
    page->OpenDirectory(volume, kFirstFoundFileIndex);
    const QModelIndex detail = page->detail_list()->currentIndex();
    const QModelIndex thumb = page->thumb_list()->currentIndex();
    // The detail list is sorted by name, yet it selects the same entry as the thumbnail list; in
    // the second case z.PNG is chosen over b.jpg, which sorts first by name.
    QCOMPARE(QString::fromStdString(page->detail_model()->Info(detail.row()).name), expect[int(k)]);
    QCOMPARE(QString::fromStdString(page->thumb_model()->Info(thumb.row()).name), expect[int(k)]);
    // The thumbnail list keeps child order.
    QCOMPARE(QString::fromStdString(page->thumb_model()->Info(0).name), QString::fromStdString(cases[k][0].first));
  }
}

void BrowserTest::headerSortsAndLongListsAnnounce() {
  Browser b;
  const uint32_t volume = b.core.store().AddVolume(
      FlatVolume({{"b.txt", 300}, {"A.txt", 100}, {"c.txt", 200}}, "sub"), true);
  ui::CFdrDlg* page = b.page(kFilterTrees);
  page->OpenDirectory(volume, kFirstFoundFileIndex);
  ui::FileListModel* list = page->detail_model();
  QCOMPARE(Names(list), (QStringList{"A.txt", "b.txt", "c.txt"}));  // sorted by name at once
  QHeaderView* head = page->detail_list()->horizontalHeader();
  const struct {
    int column;
    QStringList order;
  } clicks[] = {{0, {"c.txt", "b.txt", "A.txt"}},  // "名称" was ascending: now descending
                {1, {"A.txt", "c.txt", "b.txt"}},
                {1, {"b.txt", "c.txt", "A.txt"}},
                {0, {"A.txt", "b.txt", "c.txt"}}};
  for (const auto& c : clicks) {
    Q_EMIT head->sectionClicked(c.column);
    QCOMPARE(Names(list), c.order);
  }
  // The thumbnail list is never sorted.
  QCOMPARE(Names(page->thumb_model()), (QStringList{"b.txt", "A.txt", "c.txt"}));

  // 109 999 entries sort without a word; 110 000 say so before and after.
  for (const uint32_t n : {109999u, 110000u}) {
    std::vector<std::pair<std::string, uint64_t>> files;
    // Entry i has size n - i, so the last one, f(n-1), is the smallest at 1 byte and leads an
    // ascending size sort.
    for (uint32_t i = 0; i < n; ++i) files.emplace_back("f" + std::to_string(i), uint64_t(n - i));
    b.core.store().Reset(VolumeRecord{}, false);
    b.panel->ResetForScan();
    const uint32_t big = b.core.store().AddVolume(FlatVolume(files, "d"), true);
    // The listing may already be done when OpenDirectory returns, so a count of 1 is accepted
    // before waiting.
    QSignalSpy listed(page, &ui::CFdrDlg::listed);
    page->OpenDirectory(big, kFirstFoundFileIndex);
    QVERIFY(listed.count() == 1 || listed.wait(60000));  // read on its own thread
    QCOMPARE(list->rowCount(), int(n));
    // Created before the click so it catches the boxes shown both before and after the sort.
    Boxes boxes;
    QSignalSpy done(page, &ui::CFdrDlg::sortFinished);
    Q_EMIT page->detail_list()->horizontalHeader()->sectionClicked(1);
    QVERIFY(done.count() == 1 || done.wait(60000));
    QCOMPARE(QString::fromStdString(list->Info(0).name), QStringLiteral("f%1").arg(n - 1));  // size 1
    if (n == 109999) QVERIFY(boxes.texts.isEmpty());
    else
      QCOMPARE(boxes.texts, (QStringList{QStringLiteral("排序文件共11万个，可能需要几秒钟时间排序，请稍等！"),
                                         QStringLiteral("已完成排序！")}));
  }
}

void BrowserTest::longDirectoryOpensInChildOrder() {
  Browser b;
  ui::CFdrDlg* page = b.page(kFilterTrees);
  for (const uint32_t n : {9999u, 10000u}) {
    // Child order is the reverse of name order.
    std::vector<std::pair<std::string, uint64_t>> files;
    // Names run from n100000 + (n - 1) down to n100000, so child order is the reverse of name
    // order.
    for (uint32_t i = n; i-- > 0;) files.emplace_back("n" + std::to_string(100000 + i), 10);
    b.core.store().Reset(VolumeRecord{}, false);
    b.panel->ResetForScan();
    const uint32_t volume = b.core.store().AddVolume(FlatVolume(files, "big"), true);
    page->OpenDirectory(volume, kFirstFoundFileIndex);
    ui::FileListModel* list = page->detail_model();
    QCOMPARE(list->rowCount(), int(n));
    const QString first = QString::fromStdString(list->Info(0).name);
    // At 9999 entries the list is sorted by name and starts at n100000; at 10000 it keeps child
    // order and starts at n109999, with no sort indicator.
    QCOMPARE(first, n < 10000 ? QStringLiteral("n100000") : QStringLiteral("n%1").arg(100000 + n - 1));
    QCOMPARE(page->detail_list()->horizontalHeader()->isSortIndicatorShown(), n < 10000);
  }
}

void BrowserTest::typeViewListsPictures() {
  // With ClassifyFile set to 1 the type view button is shown after the scan layout.
  SetSoftCfgOverrideForTesting("ClassifyFile", "1");
  Browser b;
  QVERIFY(ListFixture(b.core.store(), "fat32.img"));
  // Every real volume is classified by hand, as a finished scan would do.
  for (uint32_t a = kFirstRealVolume; a < b.core.store().VolumeCount(); ++a) b.core.store().ClassifyVolume(a);
  b.panel->ShowFinishedLayout();
  QVERIFY(b.panel->view_button(kViewByType)->isVisibleTo(b.panel.get()));
  b.panel->view_button(kViewByType)->click();
  QCOMPARE(b.panel->current_view(), int32_t(kViewByType));
  QCOMPARE(b.core.store().FilterMode(), int32_t(kViewByType));
  ui::CFdrDlg* page = b.page(kViewByType);
  QVERIFY(page->isVisible());
  QVERIFY(!b.page(kFilterTrees)->isVisible());
  ui::DirTreeModel* tree = page->tree_model();
  QCOMPARE(tree->RootCount(), 1);
  QVERIFY(tree->index(0, 0).data().toString().startsWith(QStringLiteral("文件类型")));
  // Somewhere below the root a node lists the picture and nothing but pictures of its type.
  std::vector<QModelIndex> stack{tree->index(0, 0)};
  QModelIndex found;
  while (!stack.empty() && !found.isValid()) {
    const QModelIndex at = stack.back();
    stack.pop_back();
    page->tree()->setCurrentIndex(at);
    const QStringList names = Names(page->detail_model());
    if (names == QStringList{QStringLiteral("照片_2024.jpg")}) found = at;
    if (tree->canFetchMore(at)) tree->fetchMore(at);
    for (int r = 0; r < tree->rowCount(at); ++r) stack.push_back(tree->index(r, 0, at));
  }
  QVERIFY(found.isValid());
  QVERIFY(found.data().toString().endsWith(QStringLiteral("(1个文件)")));
  ui::FileListModel* list = page->detail_model();
  QCOMPARE(Cell(list, 0, 1), QStringLiteral("     84 KB"));  // 85 613: 83 KB and 621 bytes
  // Checking it in the view checks the real file.
  QVERIFY(list->setData(list->index(0, 0), Qt::Checked, Qt::CheckStateRole));
  // 85 613 / 1024 = 83.61 KB.
  QTRY_COMPARE(b.panel->selection_label()->text(), QStringLiteral("您选择了1个文件，共83.61 KB数据"));
  QTRY_COMPARE(found.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
  uitest::MaybeShot(b.panel.get(), QStringLiteral("browser-type-view"));
  // The view's root is partly checked; clicking it checks every file of the
  // view, clicking it again unchecks them all.
  const QModelIndex view_root = tree->index(0, 0);
  QTRY_COMPARE(view_root.data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
  // A partly checked root clicked checks every file of the view, 18 in all; clicked again while
  // checked, it unchecks them all and the label falls back to its prompt.
  QVERIFY(tree->setData(view_root, Qt::Checked, Qt::CheckStateRole));
  QTRY_COMPARE(b.panel->selection_label()->text().left(8), QStringLiteral("您选择了18个文"));
  QVERIFY(tree->setData(view_root, Qt::Checked, Qt::CheckStateRole));
  QTRY_COMPARE(b.panel->selection_label()->text(), QStringLiteral("请勾选您需要恢复的文件，然后点\"导出\"按钮。"));
  // The picture is checked again, so the path view opens with it checked.
  QVERIFY(list->setData(list->index(0, 0), Qt::Checked, Qt::CheckStateRole));
  // Back to the path view: the same file checked there.
  b.panel->view_button(kFilterTrees)->click();
  QCOMPARE(b.core.store().FilterMode(), kFilterTrees);
  QVERIFY(b.page(kFilterTrees)->isVisible());
}

void BrowserTest::searchByNameAndSize() {
  SetSoftCfgOverrideForTesting("ClassifyFile", "1");
  Browser b;
  QVERIFY(ListFixture(b.core.store(), "fat32.img"));
  // Clicking the results view asks for a search rather than switching at once.
  QSignalSpy asked(b.panel.get(), &ui::CFdrexDlg::searchRequested);
  b.panel->view_button(kFilterResults)->click();
  QCOMPARE(asked.count(), 1);

  // Nothing passes: told, and the view stays.
  {
    Boxes boxes;
    FileFilter none;
    QCOMPARE(SetNameKeywords(none, "no-such-name"), NameTextError::kNone);
    // A filter that passes nothing shows a box and leaves both the panel's view and the store's
    // filter mode as they were.
    b.panel->ApplySearch(none);
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("没有任何文件符合您设置的过滤条件，请重新设置过滤条件！")});
    QCOMPARE(b.panel->current_view(), kFilterTrees);
    QCOMPARE(b.core.store().FilterMode(), kFilterTrees);
  }
  // By name: only the matching file and the directories above it.
  FileFilter by_name;
  QCOMPARE(SetNameKeywords(by_name, "照片"), NameTextError::kNone);
  b.panel->ApplySearch(by_name);
  QCOMPARE(b.panel->current_view(), kFilterResults);
  QCOMPARE(b.core.store().FilterMode(), kFilterResults);
  ui::CFdrDlg* page = b.page(kFilterResults);
  QVERIFY(page->isVisible());
  ui::DirTreeModel* tree = page->tree_model();
  QCOMPARE(tree->RootCount(), 1);
  // The root lists only the directory holding the match.
  QCOMPARE(Names(page->detail_model()), QStringList{QStringLiteral("文档")});
  const QModelIndex docs = Child(tree, tree->index(0, 0), QStringLiteral("文档"));
  QVERIFY(docs.isValid());
  page->tree()->setCurrentIndex(docs);
  QCOMPARE(Names(page->detail_model()), QStringList{QStringLiteral("照片_2024.jpg")});
  uitest::MaybeShot(b.panel.get(), QStringLiteral("browser-search"));

  // By size: 2 000 000 bytes and more leaves journal.txt alone.
  FileFilter by_size;
  // Only journal.txt, of 2 038 507 bytes, reaches the 2 000 000-byte minimum.
  by_size.min_size = 2000000;
  b.panel->ApplySearch(by_size);
  QCOMPARE(b.panel->current_view(), kFilterResults);
  const QModelIndex holiday = Child(tree, Child(tree, tree->index(0, 0), QStringLiteral("Documents")), QStringLiteral("Holiday"));
  QVERIFY(holiday.isValid());
  page->tree()->setCurrentIndex(holiday);
  QCOMPARE(Names(page->detail_model()), QStringList{QStringLiteral("journal.txt")});
  // Checking the root under the filter takes only what passed.
  QVERIFY(tree->setData(tree->index(0, 0), Qt::Checked, Qt::CheckStateRole));
  // 2 038 507 >> 10 = 1990 KB, and 1990 / 1024 gives 1.94 MB.
  QTRY_COMPARE(b.panel->selection_label()->text(), QStringLiteral("您选择了1个文件，共1.94 MB数据"));
}

void BrowserTest::thumbnailsAskOnlyForCellsOnScreen() {
  Browser b;
  std::vector<std::pair<std::string, uint64_t>> files;
  // Entry i is named p(1000 + i), with odd i giving .jpg and even i .txt, and sits at record
  // kFirstFoundFileIndex + 1 + i behind the directory.
  for (int i = 0; i < 1000; ++i) files.emplace_back("p" + std::to_string(1000 + i) + (i % 2 ? ".jpg" : ".txt"), 5000);
  const uint32_t volume = b.core.store().AddVolume(FlatVolume(files, "pics"), true);
  // A wide picture for the .jpg cells, a text for the others.
  QImage wide(300, 150, QImage::Format_RGB32);
  wide.fill(Qt::darkCyan);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  QVERIFY(wide.save(&buffer, "JPG"));
  auto picture = std::make_shared<PreviewBlock>();
  picture->kind = kPreviewPicture;
  picture->data.assign(jpeg.begin(), jpeg.end());
  auto text = std::make_shared<PreviewBlock>();
  text->kind = kPreviewText;
  text->text = "第一行\nsecond line";
  std::set<uint32_t> asked;
  ui::ThumbnailSource source;
  source.request = [&](uint32_t v, uint32_t r) -> app::SharedBlock {
    asked.insert(r);
    if (v != volume) return nullptr;
    // r - kFirstFoundFileIndex = 1 + i is even exactly when i is odd, so every .jpg record gets
    // the picture and every .txt the text.
    return (r - kFirstFoundFileIndex) % 2 == 0 ? app::SharedBlock(picture) : app::SharedBlock(text);
  };
  source.state = [](uint32_t, uint32_t) { return kThumbReady; };
  b.panel->SetThumbnailSource(source);
  b.panel->ShowThumbnails(true);
  ui::CFdrDlg* page = b.page(kFilterTrees);
  page->OpenDirectory(volume, kFirstFoundFileIndex);
  QCOMPARE(page->thumb_model()->rowCount(), 1000);
  // grab forces a paint; only cells painted on screen ask, so fewer than 200 of the 1000 records
  // must have been requested.
  b.panel->grab();
  QVERIFY(!asked.empty());
  QVERIFY2(asked.size() < 200, qPrintable(QString::number(asked.size())));
  // p1001.jpg is the second entry in child order: its picture fits 118 x 59.
  const QPixmap* cell = page->thumb_list()->Thumbnail(volume, kFirstFoundFileIndex + 2);
  QVERIFY(cell != nullptr);
  // 300 × 150 scaled to fit 118 gives 118 × 59; 100 × 400 gives 100 × 118 / 400 = 29.5, kept as
  // 29; 50 × 50 is scaled up to 118 × 118.
  QCOMPARE(cell->size(), QSize(118, 59));
  QCOMPARE(ui::FitThumbnail(QSize(100, 400)), QSize(29, 118));
  QCOMPARE(ui::FitThumbnail(QSize(50, 50)), QSize(118, 118));
  uitest::MaybeShot(b.panel.get(), QStringLiteral("browser-thumbs"));
  // Scrolled to the end, the last cells ask too.
  page->thumb_list()->scrollToBottom();
  b.panel->grab();
  // The last entry, i = 999, is record kFirstFoundFileIndex + 1000.
  QVERIFY(asked.count(kFirstFoundFileIndex + 1000));
  // Its check box toggles the file.
  const QModelIndex last = page->thumb_model()->index(999, 0);
  // CellCheckBox gives the check box's rectangle inside the cell, so the click lands on it.
  const QRect box = ui::CellCheckBox(page->thumb_list()->visualRect(last));
  QTest::mouseClick(page->thumb_list()->viewport(), Qt::LeftButton, {}, box.center());
  QCOMPARE(b.core.store().CheckState(volume, kFirstFoundFileIndex + 1000), kChecked);
}

void BrowserTest::thumbnailFromThePreviewWorker() {
  // static, so the codec outlives the test while the global still points at it.
  static const ui::QtPictureCodec codec;
  SetPictureCodec(&codec);
  Browser b;
  // A card image holding a corpus JPEG at sector 64 and a text file after it,
  // found by signature as a scan finds them.
  uitest::TempFolder tmp;
  const std::string image = tmp.File("card.img");
  QFile corpus(QStringLiteral(TROVIUM_TESTDATA_DIR "/corpus/preview/jpeg-plain.jpg"));
  QVERIFY(corpus.open(QIODevice::ReadOnly));
  const QByteArray jpeg = corpus.readAll();
  const QByteArray text("plain words\n");
  QFile out(QString::fromStdString(image));
  QVERIFY(out.open(QIODevice::WriteOnly));
  out.seek(64 * 512);
  out.write(jpeg);
  // The text starts 8 sectors past the JPEG's last sector; a 10 000-byte JPEG takes 20 sectors,
  // putting it at 64 + 20 + 8 = 92.
  const uint64_t text_lba = 64 + (jpeg.size() + 511) / 512 + 8;
  out.seek(qint64(text_lba * 512));
  out.write(text);
  // The image ends 16 sectors after the text's start, matching device_sectors below.
  out.resize(qint64((text_lba + 16) * 512));
  out.close();
  VolumeRecord source;
  source.device_path = image;
  source.device_sectors = text_lba + 16;
  b.core.store().Reset(source, true);
  b.panel->ResetForScan();
  b.panel->ShowScanningLayout();
  FileRecord picture;
  picture.name = "holiday.jpg";
  // A found file's parent is its type's folder, here the JPEG folder.
  picture.parent = kFileTypeJpg;
  picture.data_lba = 64;
  picture.size = uint64_t(jpeg.size());
  // AddFoundFile returns 0 when the file is not added.
  const uint32_t record = b.core.store().AddFoundFile(picture);
  QVERIFY(record != 0);
  SourceLocation where;
  where.device_path = image;
  where.sector_count = source.device_sectors;
  // NewGeneration points the preview worker at the image; SetWindow routes its messages through
  // the notifier to the panel.
  b.core.preview().NewGeneration(where);
  b.core.preview().SetWindow(&b.notifier);
  b.panel->ShowThumbnails(true);
  ui::CFdrDlg* page = b.page(kFilterTrees);
  // The folder is read back from the stored record, as the store placed it.
  const uint32_t folder = b.core.store().Record(kFoundVolumeIndex, record)->parent;
  b.panel->OpenDirectory(kFoundVolumeIndex, folder);
  ui::FileListModel* cells = page->thumb_model();
  QCOMPARE(Names(cells), QStringList{QStringLiteral("holiday.jpg")});
  // Painting asks; the worker reads the file, says so (1233) and the cell
  // is painted again with the picture.
  QTRY_VERIFY_WITH_TIMEOUT(page->thumb_list()->HasPicture(kFoundVolumeIndex, record), 20000);
  QCOMPARE(b.core.preview().ThumbState(kFoundVolumeIndex, record), kThumbReady);
  const QPixmap* shown = page->thumb_list()->Thumbnail(kFoundVolumeIndex, record);
  // The longer side of the thumbnail is scaled to kThumbFit.
  QVERIFY(shown && std::max(shown->width(), shown->height()) == ui::kThumbFit);
  uitest::MaybeShot(b.panel.get(), QStringLiteral("browser-worker-thumb"));
}

void BrowserTest::commandsOnEntries() {
  Browser b;
  const uint32_t volume = b.core.store().AddVolume(FlatVolume({{"a.txt", 10}, {"b.jpg", 20}}, "d"), true);
  ui::CFdrDlg* page = b.page(kFilterTrees);
  page->OpenDirectory(volume, kRootIndex);
  QSignalSpy preview(b.panel.get(), &ui::CFdrexDlg::previewRequested);
  QSignalSpy open(b.panel.get(), &ui::CFdrexDlg::openRequested);
  QSignalSpy rename(b.panel.get(), &ui::CFdrexDlg::renameRequested);
  QSignalSpy exported(b.panel.get(), &ui::CFdrexDlg::exportCurrentRequested);
  // No usable item under the mouse: each command says so.
  {
    Boxes boxes;
    // Four commands give three texts: with no entry, the export command shows no box.
    for (int command : {ui::kCmdOpen, ui::kCmdPreview, ui::kCmdRename, ui::kCmdExport})
      page->RunCommand(command, ui::EntryRef{});
    QCOMPARE(boxes.texts, (QStringList{QStringLiteral("请在需要打开的文件(目录)上点鼠标右键！"),
                                       QStringLiteral("请在需要预览的文件上点鼠标右键！"),
                                       QStringLiteral("未选中任何文件！请在需要修改的文件上点鼠标右键，选择修改文件(目录)名。")}));
  }
  QCOMPARE(preview.count() + open.count() + rename.count() + exported.count(), 0);
  // A directory opened in the tree by a double-click or "打开当前目录".
  ui::FileListModel* list = page->detail_model();
  const ui::EntryRef dir = page->EntryOfDetailRow(RowNamed(list, QStringLiteral("d")));
  QVERIFY(dir.valid && dir.is_dir);
  // Opening a directory lists its files and moves the tree's selection to its node.
  page->RunCommand(ui::kCmdOpen, dir);
  QCOMPARE(Names(list), (QStringList{"a.txt", "b.jpg"}));
  QCOMPARE(page->tree_model()->RecordOf(page->tree()->currentIndex()), kFirstFoundFileIndex);
  // A file: the calls go out with its record.
  const ui::EntryRef file = page->EntryOfDetailRow(RowNamed(list, QStringLiteral("a.txt")));
  // Each command runs once on a.txt; the double-click on b.jpg counts as a preview, making two
  // previews but one open.
  for (int command : {ui::kCmdOpen, ui::kCmdPreview, ui::kCmdRename, ui::kCmdExport}) page->RunCommand(command, file);
  Q_EMIT page->detail_list()->doubleClicked(list->index(RowNamed(list, QStringLiteral("b.jpg")), 0));
  QCOMPARE(open.count(), 1);
  QCOMPARE(rename.count(), 1);
  QCOMPARE(exported.count(), 1);
  QCOMPARE(preview.count(), 2);
  QCOMPARE(open.at(0).at(0).toUInt(), volume);
  QCOMPARE(open.at(0).at(1).toUInt(), file.record);
  QCOMPARE(preview.at(1).at(1).toUInt(), page->EntryOfDetailRow(RowNamed(list, QStringLiteral("b.jpg"))).record);
  // "显示文件图标": the thumbnail lists on every page.
  page->RunCommand(ui::kCmdShowIcons, {});
  QVERIFY(b.panel->thumbnails_shown());
  page->RunCommand(ui::kCmdShowDetails, {});
  QVERIFY(!b.panel->thumbnails_shown());
}

namespace {

// A volume as the video rebuild makes it: one file of two extents under its type's folder.
VolumeRecord RebuiltVideoVolume(const char* label, uint32_t type, const char* name) {
  VolumeRecord v;
  v.fs_kind = kFsFound;
  v.label = label;
  v.display_name = label;
  AddBaseRecords(v);
  // file_count is raised to kFirstFoundFileIndex when below it, so the found file is placed after
  // the reserved records.
  v.file_count = std::max(v.file_count, kFirstFoundFileIndex);
  FileRecord r;
  r.name = name;
  r.set_state(kStateFile);
  SetStoredExtents(r, {{100, 8}, {300, 8}});
  r.data_lba = 100;
  // Two extents of 8 sectors each, 16 × 512 bytes in all.
  r.size = 16 * 512;
  InsertFoundFile(v, std::move(r), type);
  return v;
}

}  // namespace

void BrowserTest::rebuiltVideosAnnouncedFromTheirVolume() {
  struct Case {
    bool mov;
    const char* label;
    uint32_t type;
    const char* name;
    QString message;
  };
  const Case cases[] = {{true, kVideoVolumeLabel, kFileTypeMov, "0x64.mov", QStringLiteral("成功重组1个视频文件！")},
                        {false, kMtsVolumeLabel, kFileTypeMts, "0x64.mts", QStringLiteral("成功重组1个MTS视频文件！")}};
  for (const Case& c : cases) {
    Browser b;
    // Another volume with a file rebuilt the same way: only the rebuild's own volume counts.
    b.core.store().AddVolume(RebuiltVideoVolume("找到的文件", c.type, "decoy.mov"), true);
    const uint32_t volume = b.core.store().AddVolume(RebuiltVideoVolume(c.label, c.type, c.name), true);
    // Picks MOV or MTS recovery for the case; both are cleared at the end so later tests start
    // with neither.
    SetVideoRecoveryMode(c.mov, !c.mov);
    {
      Boxes boxes;
      b.panel->AnnounceRebuiltVideos();
      QTRY_COMPARE(boxes.texts, QStringList{c.message});
    }
    ui::CFdrDlg* page = b.page(kFilterTrees);
    // After the announcement the tree is on the type's folder, whose record number equals the type
    // value.
    QCOMPARE(page->tree_model()->RecordOf(page->tree()->currentIndex()), c.type);
    QCOMPARE(Names(page->detail_model()), QStringList{QString::fromUtf8(c.name)});
    QCOMPARE(volume, b.core.store().VolumeCount() - 1);
    SetVideoRecoveryMode(false, false);
  }
}

// Creates the QApplication and runs every private slot of BrowserTest, with init before each one.
QTEST_MAIN(BrowserTest)
#include "browser_test.moc"
