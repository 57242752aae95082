// The preview pane with blocks made from real files (a JPEG, a docx, a ZIP,
// a binary, an empty file), and the record actions on a real scan: rename,
// open with the desktop's program, export of a file and of a directory,
// whose bytes are compared with the image's answer key.

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <map>
#include <thread>

#include "app/app_core.h"
#include "app/source_choice.h"
#include "content/file_type_table.h"
#include "content/preview_content.h"
#include "core/notifier.h"
#include "core/user_prompt.h"
#include "export/export_engine.h"
#include "store/class_views.h"
#include "store/store.h"
#include "ui/gui_test_support.h"
#include "ui/preview_pane.h"
#include "ui/qt_bridge.h"
#include "ui/record_actions.h"
#include "ui/rename_dialog.h"

using namespace trovium;

namespace {

// Returns an empty array when the file cannot be opened, which callers catch with isEmpty or a
// size check.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString Corpus(const QString& rel) { return QStringLiteral(TROVIUM_TESTDATA_DIR "/corpus/") + rel; }

// The block the worker builds for these bytes under this type code.
app::SharedBlock BlockOf(const QByteArray& bytes, uint8_t code) {
  PreviewRequest r;
  r.size = static_cast<uint64_t>(bytes.size());
  r.type_code = code;
  // LimitPreviewRequest may shrink r.size. The view then covers the smaller of that limit and the
  // bytes held, so the builder never reads past the buffer.
  r = LimitPreviewRequest(r);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
  return std::make_shared<const PreviewBlock>(
      BuildPreviewContent(r, ByteView(data, std::min<uint64_t>(r.size, static_cast<uint64_t>(bytes.size())))));
}

// Gives the child's standard output, or an empty string when it runs past 60 s, crashes or exits
// nonzero. Callers treat empty as "the tool is needed".
QString Program(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}



// Every message the program would show, answered "no" where it asks.
struct PromptLog {
  // For this object's lifetime, the hook replaces the real prompts: each text is recorded and
  // every question gets kNo. The lambda captures this, so the log must stay where it was made.
  PromptLog() {
    ui::QtPrompt::SetHookForTesting([this](ui::PromptKind, const std::string& text, const std::string&) {
      texts << QString::fromStdString(text);
      return PromptAnswer::kNo;
    });
  }
  // An empty function removes the hook again.
  ~PromptLog() { ui::QtPrompt::SetHookForTesting({}); }
  QStringList texts;
};

// Answers the modal dialogs as they come up, by window title.
class DialogAnswerer {
 public:
  // Polls every 20 ms for as long as the answerer lives. The timer is a member, so destroying the
  // answerer stops the polling.
  explicit DialogAnswerer(std::map<QString, std::function<void(QWidget*)>> by_title) : by_title_(std::move(by_title)) {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      // last_ keeps one dialog from being answered again on the next ticks while it is still
      // closing.
      if (modal == nullptr || !modal->isVisible() || modal == last_) return;
      const auto it = by_title_.find(modal->windowTitle());
      if (it == by_title_.end()) return;  // the progress dialog closes by itself
      // seen records titles in the order they were answered; the export test compares that order.
      last_ = modal;
      seen << modal->windowTitle();
      it->second(modal);
    });
    poll_.start(20);
  }
  QStringList seen;

 private:
  std::map<QString, std::function<void(QWidget*)>> by_title_;
  QTimer poll_;
  QWidget* last_ = nullptr;
};

// Returns the first push button among all descendants whose text matches exactly, or null.
QPushButton* ButtonWithText(QWidget* in, const QString& text) {
  for (QPushButton* b : in->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

}  // namespace

class PreviewPaneTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();

  void pictureRect_data();
  void pictureRect();
  void showsARealPicture();
  void aPictureThatDoesNotDecodeIsNotPreviewed();
  void showsTheTextOfADocx();
  void showsTheListingOfAZip();
  void showsTheDumpOfABinary();
  void emptyFile();
  void waitingAndClear();

  void previewThroughTheWorker();
  void viewNodesActOnTheirRecords();
  void renameOkEmptyCancel();
  void openRecordHandsTheCopyToTheOpener();
  void exportRecordWritesTheImagesBytes();

 private:
  // A record of the scanned image's FAT32 volume by its path and size.
  static constexpr uint64_t kAnySize = UINT64_MAX;
  // Returns {volume, record}, or {0, 0} when no FAT32 volume holds the path with that size.
  std::pair<uint32_t, uint32_t> Find(const QStringList& path, uint64_t size) const;

  // Installed as the engine's prompt for the whole test case and removed in cleanupTestCase.
  ScriptedPrompt engine_prompt_;
  std::unique_ptr<app::AppCore> core_;
  std::map<QString, QByteArray> truth_;
};

// Scans the fixture disk image once. The record-action tests reuse core_ and truth_, so this must
// finish before any of them runs.
void PreviewPaneTest::initTestCase() {
  SetUserPrompt(&engine_prompt_);
  // One real scan, shared by the record actions.
  core_ = std::make_unique<app::AppCore>();
  QCOMPARE(core_->StartUp({.single_instance = false, .startup_worker = false}), app::StartupStatus::kOk);
  DeviceEntry entry;
  QCOMPARE(app::MakeImageEntry(uitest::FixtureImage("disk-mbr.img"), entry), app::ImageCheck::kOk);
  app::ScanRequest request = core_->MakeScanRequest(entry, kModeDisk);
  // The scan is not saved, so a run leaves no scan file behind.
  request.save_scan = false;
  QVERIFY(core_->StartScan(request));
  // Polls for up to 300 s until the scan reports done; Wait then lets the scan finish before the
  // store is read.
  QTRY_VERIFY_WITH_TIMEOUT(core_->scan()->Done(), 300000);
  core_->scan()->Wait();
  // Keys are the answer key's paths, such as "Music/invoice.txt", which later lookups build by
  // joining path parts with '/'.
  truth_ = uitest::TruthMd5(QStringLiteral("disk-mbr.img"), 0);  // the FAT32 partition
  QVERIFY(!truth_.empty());
}

void PreviewPaneTest::cleanupTestCase() {
  // The core is shut down before it is destroyed, and the engine prompt set in initTestCase is
  // taken away last.
  core_->Shutdown();
  core_.reset();
  SetUserPrompt(nullptr);
}

// Walks each FAT32 volume from its root, one path part per level, matching the part against the
// names of the current node's children. If several children share a name, the last one wins. A
// missing part leaves at as 0 and ends the walk. kAnySize skips the size check, which is used for
// directories. The first volume that matches is returned.
std::pair<uint32_t, uint32_t> PreviewPaneTest::Find(const QStringList& path, uint64_t size) const {
  FoundFileStore& store = core_->store();
  for (uint32_t v = kFirstRealVolume; v < store.VolumeCount(); ++v) {
    VolumeRecord header;
    if (!store.CopyVolumeHeader(v, header) || header.fs_kind != kFsFat32) continue;
    uint32_t at = kRootIndex;
    for (const QString& part : path) {
      uint32_t next = 0;
      for (uint32_t c : store.Children(v, at, false))
        if (std::optional<FileRecord> r = store.Record(v, c); r && QString::fromStdString(r->name) == part) next = c;
      at = next;
      if (at == 0) break;
    }
    if (at != 0 && (size == kAnySize || store.Record(v, at)->size == size)) return {v, at};
  }
  return {0, 0};
}

// Each picture is scaled to fit and centred. Too wide: 1000x500 at 400/1000 gives 400x200, with y
// = (300 - 200) / 2 = 50. One side too long: 200x600 at 300/600 gives 100x300, with x = (400 -
// 100) / 2 = 150. A picture that fits keeps its size: x = (400 - 100) / 2 = 150, y = (300 - 50) /
// 2 = 125.
void PreviewPaneTest::pictureRect_data() {
  QTest::addColumn<QSize>("picture");
  QTest::addColumn<QSize>("control");
  QTest::addColumn<QRect>("drawn");
  QTest::newRow("fits: own size, centred") << QSize(100, 50) << QSize(400, 300) << QRect(150, 125, 100, 50);
  QTest::newRow("exactly the control") << QSize(400, 300) << QSize(400, 300) << QRect(0, 0, 400, 300);
  QTest::newRow("too wide: by the width") << QSize(1000, 500) << QSize(400, 300) << QRect(0, 50, 400, 200);
  QTest::newRow("too high: by the height") << QSize(300, 900) << QSize(400, 300) << QRect(150, 0, 100, 300);
  QTest::newRow("one side too long") << QSize(200, 600) << QSize(400, 300) << QRect(150, 0, 100, 300);
}

void PreviewPaneTest::pictureRect() {
  QFETCH(QSize, picture);
  QFETCH(QSize, control);
  QFETCH(QRect, drawn);
  QCOMPARE(ui::CPicWnd::PictureRect(picture, control), drawn);
}

// Decoding finishes later: PictureReady is awaited before the picture and its notice text are
// checked.
void PreviewPaneTest::showsARealPicture() {
  const QString file = Corpus(QStringLiteral("preview/jpeg-plain.jpg"));
  const QByteArray bytes = ReadAll(file);
  QVERIFY(!bytes.isEmpty());
  const std::string header = PreviewHeaderText("jpeg-plain.jpg", uint64_t(bytes.size()), 0, 0);
  ui::CPreviewChildDlg pane;
  pane.resize(640, 480);
  pane.show();
  QSignalSpy ready(&pane, &ui::CPreviewChildDlg::PictureReady);
  // Volume 4 and record 9 are only tags here; they come back from the export and open buttons'
  // signals at the end.
  pane.ShowBlock(4, 9, header, BlockOf(bytes, kFileTypeJpg));
  QVERIFY(ready.wait(10000));
  QVERIFY(pane.PictureShown());
  QCOMPARE(pane.picture()->PictureSize(), QImageReader(file).size());
  QCOMPARE(pane.picture()->Text(), ui::PaneText(std::string(kPreviewNotice) + header));
  QCOMPARE(pane.toggle_button()->text(), QStringLiteral("浏览图像"));
  QVERIFY(pane.toggle_button()->isVisible());
  QCOMPARE(pane.hint_label()->text(), QString::fromUtf8(kPreviewHint));

  // Drawn inside its rectangle: not the white of the field.
  const QImage shot = pane.picture()->grab().toImage();
  const QRect at = ui::CPicWnd::PictureRect(pane.picture()->PictureSize(), pane.picture()->size());
  QVERIFY(!at.isEmpty());
  int coloured = 0, total = 0;
  // Samples every 7th pixel from the picture's middle row down to its bottom edge; more than half
  // must differ from white.
  for (int y = at.top() + at.height() / 2; y < at.bottom(); y += 7)
    for (int x = at.left(); x < at.right(); x += 7, ++total) coloured += shot.pixelColor(x, y) != Qt::white;
  QVERIFY2(coloured * 2 > total, qPrintable(QStringLiteral("%1 of %2").arg(coloured).arg(total)));
  uitest::MaybeShot(&pane, QStringLiteral("preview-picture"));

  // The dump, then back to the picture.
  pane.dump_button()->click();
  QVERIFY(!pane.PictureShown());
  QCOMPARE(pane.mode(), int(ui::CPreviewChildDlg::kModeDump));
  // The dump starts with its column heading of byte offsets.
  QVERIFY(pane.text_area()->toPlainText().startsWith(QStringLiteral("Offset  0  1  2")));
  pane.toggle_button()->click();
  QVERIFY(pane.PictureShown());

  // The buttons name the record.
  QSignalSpy exported(&pane, &ui::CPreviewChildDlg::ExportRequested);
  QSignalSpy opened(&pane, &ui::CPreviewChildDlg::OpenRequested);
  pane.export_button()->click();
  pane.open_button()->click();
  QCOMPARE(exported.size(), 1);
  QCOMPARE(exported.at(0), (QList<QVariant>{4u, 9u}));
  QCOMPARE(opened.at(0), (QList<QVariant>{4u, 9u}));
}

// The first 64 bytes of the JPEG fail to decode. QTRY waits because that failure is only known
// after decoding is tried.
void PreviewPaneTest::aPictureThatDoesNotDecodeIsNotPreviewed() {
  // A cut-off JPEG: its first 64 bytes.
  const QByteArray bytes = ReadAll(Corpus(QStringLiteral("preview/jpeg-plain.jpg"))).left(64);
  const std::string header = PreviewHeaderText("cut.jpg", 64, 0, 0);
  ui::CPreviewChildDlg pane;
  pane.ShowBlock(4, 10, header, BlockOf(bytes, kFileTypeJpg));
  QTRY_VERIFY(!pane.PictureShown());
  QCOMPARE(pane.text_area()->toPlainText(), ui::PaneText(header + kNoPreviewNotice));
  QVERIFY(!pane.picture()->HasPicture());
  pane.dump_button()->click();
  // The dump still shows the 64 bytes themselves.
  QCOMPARE(pane.text_area()->toPlainText(),
           ui::PaneText(HexDumpText(ByteView(reinterpret_cast<const uint8_t*>(bytes.constData()), 64))));
}

void PreviewPaneTest::showsTheTextOfADocx() {
  const QString file = Corpus(QStringLiteral("office/docx-libreoffice.docx"));
  // docx2txt with "-" writes the document's text to standard output; it is the reference the
  // pane's text is held to.
  const QString reference = Program(QStringLiteral("docx2txt"), {file, QStringLiteral("-")});
  QVERIFY2(!reference.trimmed().isEmpty(), "docx2txt is needed");
  const QByteArray bytes = ReadAll(file);
  const app::SharedBlock block = BlockOf(bytes, kFileTypeDocx);
  QCOMPARE(int(block->kind), int(kPreviewText));
  const std::string header = PreviewHeaderText("docx-libreoffice.docx", uint64_t(bytes.size()), 0, 0);

  ui::CPreviewChildDlg pane;
  pane.resize(640, 480);
  pane.show();
  pane.ShowBlock(4, 11, header, block);
  QVERIFY(!pane.PictureShown());
  QCOMPARE(pane.mode(), int(ui::CPreviewChildDlg::kModeText));
  QCOMPARE(pane.toggle_button()->text(), QStringLiteral("浏览文字"));
  const QString shown = pane.text_area()->toPlainText();
  // The shown text begins with the header, the notice and a CRLF, in that order, before the
  // document's own text.
  QVERIFY(shown.startsWith(ui::PaneText(header + kPreviewNotice + "\r\n")));
  // Every line of the document's text that docx2txt finds is there.
  for (const QString& line : reference.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    if (!line.trimmed().isEmpty()) QVERIFY2(shown.contains(line.trimmed()), qPrintable(line));
  uitest::MaybeShot(&pane, QStringLiteral("preview-text"));

  // Dump and back.
  pane.dump_button()->click();
  QCOMPARE(pane.mode(), int(ui::CPreviewChildDlg::kModeDump));
  pane.toggle_button()->click();
  // Returning from the dump restores exactly the text shown before.
  QCOMPARE(pane.text_area()->toPlainText(), shown);
  QCOMPARE(pane.mode(), int(ui::CPreviewChildDlg::kModeText));
}

void PreviewPaneTest::showsTheListingOfAZip() {
  const QString file = Corpus(QStringLiteral("office/zip-comment.zip"));
  // unzip -Z1 prints one entry name per line. The check needs only one of them to appear in the
  // pane.
  const QString names = Program(QStringLiteral("unzip"), {QStringLiteral("-Z1"), file});
  QVERIFY2(!names.isEmpty(), "unzip is needed");
  const QByteArray bytes = ReadAll(file);
  ui::CPreviewChildDlg pane;
  const std::string header = PreviewHeaderText("zip-comment.zip", uint64_t(bytes.size()), 0, 0);
  pane.ShowBlock(4, 12, header, BlockOf(bytes, kFileTypeZip));
  const QString shown = pane.text_area()->toPlainText();
  QVERIFY(shown.contains(QStringLiteral("文件名\n")));
  int listed = 0;
  for (const QString& name : names.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) listed += shown.contains(name);
  QVERIFY2(listed > 0, qPrintable(shown));
}

void PreviewPaneTest::showsTheDumpOfABinary() {
  // The start of a real Ogg file: no text in it.
  const QByteArray bytes = ReadAll(Corpus(QStringLiteral("scan/ogg-vorbis.ogg"))).left(4000);
  QCOMPARE(bytes.size(), 4000);
  const app::SharedBlock block = BlockOf(bytes, kFileTypeOgg);
  QCOMPARE(int(block->kind), int(kPreviewDump));
  const std::string header = PreviewHeaderText("ogg-vorbis.ogg", 4000, 0, 0);
  ui::CPreviewChildDlg pane;
  pane.resize(900, 480);
  pane.show();
  pane.ShowBlock(4, 13, header, block);
  // An Ogg start builds a dump block, so the pane shows the no-preview notice and hides the toggle
  // button.
  QCOMPARE(pane.text_area()->toPlainText(), ui::PaneText(header + kNoPreviewNotice));
  QVERIFY(!pane.toggle_button()->isVisible());
  QCOMPARE(pane.mode(), int(ui::CPreviewChildDlg::kModeDump));

  pane.dump_button()->click();
  const QStringList lines = pane.text_area()->toPlainText().split(QLatin1Char('\n'));
  // 4000 / 16 = 250 rows of 16 bytes, plus one heading line, gives 251 lines.
  QCOMPARE(lines.size(), 1 + 4000 / 16);
  // The first line holds the file's first bytes as od writes them.
  const QString ogg = Corpus(QStringLiteral("scan/ogg-vorbis.ogg"));
  const QString od =
      Program(QStringLiteral("od"), {QStringLiteral("-An"), QStringLiteral("-tx1"), QStringLiteral("-N8"), ogg});
  QVERIFY(!od.isEmpty());
  // Eight bytes as two hex digits plus a space each take 8 * 3 - 1 = 23 characters from column 7.
  // od's lowercase output is upper-cased to match.
  QCOMPARE(lines[1].mid(7, 23), od.trimmed().toUpper());
  // Columns 60 to 63 hold the first four bytes as characters.
  QCOMPARE(lines[1].mid(60, 4), QStringLiteral("OggS"));
  uitest::MaybeShot(&pane, QStringLiteral("preview-dump"));
}

void PreviewPaneTest::emptyFile() {
  ui::CPreviewChildDlg pane;
  const std::string header = PreviewHeaderText("empty.dat", 0, 0, 0);
  // EmptyFilePreview gives the block used for a zero-byte file; it adds the empty-file text after
  // the notice.
  pane.ShowBlock(4, 14, header, std::make_shared<const PreviewBlock>(EmptyFilePreview()));
  QVERIFY(!pane.PictureShown());
  QCOMPARE(pane.text_area()->toPlainText(), ui::PaneText(header + kPreviewNotice + "\r\n" + kEmptyFileText));
}

void PreviewPaneTest::waitingAndClear() {
  ui::CPreviewChildDlg pane;
  QVERIFY(!pane.export_button()->isEnabled());
  const std::string header = PreviewHeaderText("a.bin", 5, 0, 0);
  // While waiting for the worker, the record is known, so export is enabled; with no bytes yet,
  // the dump is not.
  pane.ShowWaiting(4, 15, header);
  QCOMPARE(pane.text_area()->toPlainText(), ui::PaneText(header));
  QVERIFY(pane.export_button()->isEnabled());
  QVERIFY(!pane.dump_button()->isEnabled());
  // A picture still decoding when another record is shown never lands on it.
  const QByteArray jpeg = ReadAll(Corpus(QStringLiteral("preview/jpeg-plain.jpg")));
  pane.ShowBlock(4, 16, header, BlockOf(jpeg, kFileTypeJpg));
  // Clear is called while the JPEG may still be decoding. The 300 ms wait gives that decode time
  // to finish, and its result must not show.
  pane.Clear();
  QVERIFY(!pane.has_record());
  QVERIFY(!pane.export_button()->isEnabled());
  QTest::qWait(300);
  QVERIFY(!pane.picture()->HasPicture());
  QVERIFY(pane.text_area()->toPlainText().isEmpty());
}

void PreviewPaneTest::previewThroughTheWorker() {
  FoundFileStore& store = core_->store();
  ui::QtNotifier window;
  ui::CPreviewChildDlg pane;
  // The notifier relays the worker's messages. On kMsgPreviewBlock, the pane pulls the finished
  // block from the preview worker.
  connect(&window, &ui::QtNotifier::message, &pane, [&](int message, quint64, quint64) {
    if (message == kMsgPreviewBlock) pane.TakeFromWorker(core_->preview());
  });
  core_->preview().SetWindow(&window);
  const struct {
    QStringList path;
    uint64_t size;
    PreviewKind kind;
  } cases[] = {
      {{QStringLiteral("Music"), QStringLiteral("照片_旅行.jpg")}, 26352, kPreviewPicture},
      {{QStringLiteral("Music"), QStringLiteral("invoice.txt")}, 22639, kPreviewText},
      {{QStringLiteral("empty.dat")}, 0, kPreviewText},
  };
  for (const auto& c : cases) {
    const auto [v, r] = Find(c.path, c.size);
    QVERIFY2(r != 0, qPrintable(c.path.join('/')));
    const std::string header = ui::RecordHeaderText(store, v, r);
    // Preview hands the request to the worker and shows only the header until the block arrives.
    pane.Preview(core_->preview(), v, r, header);
    QCOMPARE(pane.text_area()->toPlainText(), ui::PaneText(header));
    QTRY_VERIFY(pane.block() != nullptr);
    QCOMPARE(int(pane.block()->kind), int(c.kind));
    const std::vector<uint8_t>& data = pane.block()->data;
    if (c.size == 0) {
      QVERIFY(pane.text_area()->toPlainText().endsWith(QString::fromUtf8(kEmptyFileText)));
    } else {
      // The worker read the bytes the image was written with.
      const QByteArray bytes(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
      // Hashing the block's bytes proves the worker read the file's data as the answer key records
      // it.
      QCOMPARE(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex(), truth_.at(c.path.join('/')));
    }
    if (c.kind == kPreviewPicture) {
      // The image's JPEGs are a JFIF header over random bytes: once that
      // fails to decode, the pane says it cannot preview the file.
      QTRY_VERIFY(!pane.PictureShown());
      QCOMPARE(pane.text_area()->toPlainText(), ui::PaneText(header + kNoPreviewNotice));
    } else {
      QVERIFY(pane.text_area()->toPlainText().startsWith(ui::PaneText(header)));
    }
  }

  // Two records asked for one after the other: the pane ends on the second.
  const auto [v1, r1] = Find({QStringLiteral("Music"), QStringLiteral("照片_旅行.jpg")}, 26352);
  const auto [v2, r2] = Find({QStringLiteral("Music"), QStringLiteral("invoice.txt")}, 22639);
  // Two requests in a row: the first block, whenever it arrives, must not replace the second.
  pane.Preview(core_->preview(), v1, r1, ui::RecordHeaderText(store, v1, r1));
  pane.Preview(core_->preview(), v2, r2, ui::RecordHeaderText(store, v2, r2));
  QTRY_VERIFY(pane.block() != nullptr);
  QCOMPARE(pane.record(), r2);
  QCOMPARE(int(pane.block()->kind), int(kPreviewText));
  // The extra 200 ms lets a late first block arrive; the pane must still hold the second record.
  QTest::qWait(200);
  QCOMPARE(pane.record(), r2);
  // The worker is detached from the notifier before window goes out of scope.
  core_->preview().SetWindow(nullptr);
}

void PreviewPaneTest::viewNodesActOnTheirRecords() {
  FoundFileStore& store = core_->store();
  const auto [v, r] = Find({QStringLiteral("Music"), QStringLiteral("invoice.txt")}, 22639);
  QVERIFY(r != 0);
  // Classifying the volume builds the by-type view that is searched next.
  QVERIFY(store.ClassifyVolume(v));
  // The file's node in the by-type view, and a category node.
  uint32_t file_node = 0, category_node = 0;
  store.ReadView(kViewByType, [&](const ClassView& view) {
    for (uint32_t i = 0; i < view.node_count; ++i) {
      const ViewNode* n = GetViewNode(view, i);
      if (n && n->volume_ref == v && n->record_ref == r) file_node = i;
      // A category node is taken as the first non-root node whose volume_ref is below kViewKinds.
      if (n && n->volume_ref < kViewKinds && i != kRootIndex && category_node == 0) category_node = i;
    }
  });
  QVERIFY(file_node != 0 && category_node != 0);
  // A view node is addressed by the view bit combined with the view kind, in place of a volume
  // number.
  const uint32_t by_type = kViewAddressBit | kViewByType;
  QCOMPARE(store.RealRecordOf(by_type, file_node), std::make_pair(v, r));
  // RealRecordOf maps a file node to its real volume and record, while a category node maps to
  // itself.
  QCOMPARE(store.RealRecordOf(by_type, category_node), std::make_pair(by_type, category_node));
  QCOMPARE(ui::RecordHeaderText(store, by_type, file_node), ui::RecordHeaderText(store, v, r));
  // Opened from the view, the copy is the file's.
  QString opened;
  QVERIFY(ui::OpenRecord(nullptr, *core_, by_type, file_node, [&](const std::string& path) {
    opened = QString::fromStdString(path);
    return true;
  }));
  QCOMPARE(uitest::Md5Of(opened), truth_.at(QStringLiteral("Music/invoice.txt")));
}

// Three cases, each against one record: a new name succeeds and reports success; an empty name
// reports failure and keeps the earlier name; Cancel says nothing and keeps it too.
void PreviewPaneTest::renameOkEmptyCancel() {
  PromptLog log;
  const auto [v, r] = Find({QStringLiteral("Music"), QStringLiteral("SETUP.INI")}, 1833);
  QVERIFY(r != 0);
  FoundFileStore& store = core_->store();
  const struct {
    QString typed;
    bool ok;
    const char* expected_name;
    QString message;
  } cases[] = {
      {QStringLiteral("设置.ini"), true, "设置.ini", QStringLiteral("修改成功！")},
      {QString(), true, "设置.ini", QStringLiteral("修改失败！")},
      {QStringLiteral("ignored.ini"), false, "设置.ini", QString()},
  };
  for (const auto& c : cases) {
    log.texts.clear();
    QString shown_name;
    // Armed before RenameRecord, because the dialog's exec() blocks; the timer then fills in the
    // name and presses a button from inside that loop.
    uitest::WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<ui::CRenameDlg*>(modal);
      if (!dialog) return;
      shown_name = dialog->NameEdit()->text();
      uitest::MaybeShot(dialog, QStringLiteral("rename"));
      dialog->NameEdit()->setText(c.typed);
      (c.ok ? dialog->OkButton() : dialog->CancelButton())->click();
    });
    // The dialog's initial text is captured first, which proves the dialog showed a name before
    // the test typed.
    const bool renamed = ui::RenameRecord(nullptr, store, v, r);
    QCOMPARE(renamed, c.ok && !c.typed.isEmpty());
    QVERIFY(!shown_name.isEmpty());
    QCOMPARE(store.Record(v, r)->name, std::string(c.expected_name));
    QCOMPARE(log.texts, c.message.isEmpty() ? QStringList() : QStringList{c.message});
  }
  // Only the store changed: the export writes the same bytes under the new name.
  store.Rename(v, r, "SETUP.INI");
}

void PreviewPaneTest::openRecordHandsTheCopyToTheOpener() {
  PromptLog log;
  const auto [v, r] = Find({QStringLiteral("Music"), QStringLiteral("照片_旅行.jpg")}, 26352);
  QVERIFY(r != 0);
  const QString header = QString::fromStdString(ui::RecordHeaderText(core_->store(), v, r));
  QVERIFY2(header.startsWith(QStringLiteral("文件名: 照片_旅行.jpg\r\n文件大小: 25.73 KB\r\n创建时间: ")),
           qPrintable(header));
  QString opened;
  // The scan's display is held while the copy is made, and let go after.
  int paused = 0, resumed = 0;
  // The pause callback returns true only on its first call. The counters check that the display is
  // held once and released once.
  const ui::ScanDisplayHold hold{[&] { return ++paused == 1; }, [&] { ++resumed; }};
  const bool ok = ui::OpenRecord(
      nullptr, *core_, v, r,
      [&](const std::string& path) {
        opened = QString::fromStdString(path);
        return true;
      },
      hold);
  QVERIFY(ok);
  QCOMPARE(paused, 1);
  QCOMPARE(resumed, 1);
  QVERIFY(opened.endsWith(QStringLiteral("/照片_旅行.jpg")));
  QCOMPARE(uitest::Md5Of(opened), truth_.at(QStringLiteral("Music/照片_旅行.jpg")));
  QVERIFY(log.texts.isEmpty());

  // The desktop cannot open it: said so.
  QVERIFY(!ui::OpenRecord(nullptr, *core_, v, r, [](const std::string&) { return false; }));
  QCOMPARE(log.texts, QStringList{QString::fromUtf8(kOpenFailedText)});

  // No such record: the same.
  log.texts.clear();
  // 0x7FFFFFF is a record index far beyond the scanned records.
  QVERIFY(!ui::OpenRecord(nullptr, *core_, v, 0x7FFFFFF, [](const std::string&) { return true; }));
  QCOMPARE(log.texts, QStringList{QString::fromUtf8(kOpenFailedText)});

  // A directory is not opened (the results view lists it instead).
  log.texts.clear();
  const auto [dv, dr] = Find({QStringLiteral("Music")}, kAnySize);
  QVERIFY(dr != 0);
  bool called = false;
  // The opener is never called for a directory, and no message is shown.
  QVERIFY(!ui::OpenRecord(nullptr, *core_, dv, dr, [&](const std::string&) { return called = true; }));
  QVERIFY(!called);
  QVERIFY(log.texts.isEmpty());
}

void PreviewPaneTest::exportRecordWritesTheImagesBytes() {
  PromptLog log;
  const struct {
    QStringList path;
    uint64_t size;
    QStringList written;  // present ones as the answer key names them, below Music
  } cases[] = {
      {{QStringLiteral("Music"), QStringLiteral("照片_旅行.jpg")}, 26352, {QStringLiteral("照片_旅行.jpg")}},
      {{QStringLiteral("Music"), QStringLiteral("2024")},
       kAnySize,
       {QStringLiteral("2024/q2/key.pem"), QStringLiteral("2024/server.log")}},
  };
  for (const auto& c : cases) {
    // A fresh folder per case, removed with its contents at the end of each iteration.
    uitest::TempFolder out;
    const auto [v, r] = Find(c.path, c.size);
    QVERIFY2(r != 0, qPrintable(c.path.join('/')));
    QString summary;
    // The first dialog gets the output folder and is confirmed. The second dialog's labels are
    // gathered, then it is closed.
    DialogAnswerer answers({{QStringLiteral("准备恢复文件"),
                             [&](QWidget* d) {
                               d->findChild<QLineEdit*>()->setText(QString::fromStdString(out.path()));
                               ButtonWithText(d, QStringLiteral("确定"))->click();
                             }},
                            {QStringLiteral("恢复成功"), [&](QWidget* d) {
                               for (QLabel* l : d->findChildren<QLabel*>()) summary += l->text();
                               ButtonWithText(d, QStringLiteral("关闭"))->click();
                             }}});
    // ExportRecord runs both dialogs modally; the answerer's timer drives them from inside their
    // loops.
    QVERIFY(ui::ExportRecord(nullptr, *core_, v, r));
    QCOMPARE(answers.seen, (QStringList{QStringLiteral("准备恢复文件"), QStringLiteral("恢复成功")}));
    QVERIFY(log.texts.isEmpty());

    QStringList files;
    QDirIterator it(QString::fromStdString(out.path()), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString p = it.next();
      // report.json is left out, since the answer key has no entry for it.
      if (!p.endsWith(QStringLiteral("/report.json"))) files << p;
    }
    // Every file written holds the bytes the image was written with, and
    // none that the key names below the record is missing (deleted ones are
    // found too, so more may be written than these).
    QVERIFY(files.size() >= c.written.size());
    for (const QString& p : files) {
      QString key;
      for (const auto& [path, md5] : truth_)
        if (path.startsWith(QStringLiteral("Music/")) && p.endsWith(QLatin1Char('/') + path.mid(6))) key = path;
      QVERIFY2(!key.isEmpty(), qPrintable(p));
      QCOMPARE(uitest::Md5Of(p), truth_.at(key));
    }
    for (const QString& w : c.written) {
      bool found = false;
      for (const QString& p : files) found = found || p.endsWith(QLatin1Char('/') + w);
      QVERIFY2(found, qPrintable(w + QStringLiteral(" in ") + files.join(' ')));
    }
  }

  // Cancelled in the export dialog: nothing written, nothing said.
  const auto [v, r] = Find({QStringLiteral("Music"), QStringLiteral("照片_旅行.jpg")}, 26352);
  // Answers only the first dialog, with Cancel, so no success dialog follows and ExportRecord
  // returns false.
  DialogAnswerer cancel(
      {{QStringLiteral("准备恢复文件"), [](QWidget* d) { ButtonWithText(d, QStringLiteral("取消"))->click(); }}});
  QVERIFY(!ui::ExportRecord(nullptr, *core_, v, r));
  QVERIFY(log.texts.isEmpty());
}

QTEST_MAIN(PreviewPaneTest)
#include "preview_pane_test.moc"
