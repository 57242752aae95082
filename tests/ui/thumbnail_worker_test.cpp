// Thumbnails as the thumbnail list gets them: the corpus pictures and office
// documents laid into an image file as found files, read back by the preview
// worker through the store and drawn by the QImage codec.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/app_core.h"
#include "app/preview_worker.h"
#include "content/file_type_table.h"
#include "content/picture_codec.h"
#include "core/notifier.h"
#include "store/store.h"
#include "ui/qt_picture_codec.h"

namespace trovium::ui {
namespace {

// A file that cannot be opened gives an empty array, which the caller treats as a failure.
QByteArray ReadData(const QString& relative) {
  QFile f(QStringLiteral(TROVIUM_TESTDATA_DIR "/") + relative);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One test file laid into the image: its test-data path, the type code stored as the record's
// parent, whether a thumbnail is expected, and the store record number, which is filled in once
// the record is added.
struct Laid {
  QString file;
  uint8_t code;
  bool thumbnail;  // whether one is expected
  uint32_t record = 0;
};

}  // namespace

class ThumbnailWorkerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { SetPictureCodec(&codec_); }
  void cleanupTestCase() { SetPictureCodec(nullptr); }

  // Every file is written at its own sector into a raw image and registered as a found file.
  // Thumbnails are requested for all of them, and each is then polled until it is ready or has
  // failed.
  void corpusThumbnailsAppear() {
    std::vector<Laid> files = {
        {"corpus/preview/jpeg-plain.jpg", kFileTypeJpg, true},
        {"corpus/preview/jpeg-progressive.jpg", kFileTypeJpg, true},
        {"corpus/preview/jpeg-exif-thumb.jpg", kFileTypeJpg, true},
        {"corpus/preview/png-plain.png", kFileTypePng, true},
        {"corpus/scan/gif-plain.gif", kFileTypeGif, true},
        {"corpus/preview/gif-anim.gif", kFileTypeGif, true},
        {"corpus/preview/bmp-v3.bmp", kFileTypeBmp, true},
        {"corpus/preview/bmp-v5.bmp", kFileTypeBmp, true},
        {"corpus/preview/bmp-os2.bmp", kFileTypeBmp, true},
        {"corpus/preview/ico-plain.ico", kFileTypeIco, true},
        {"corpus/preview/tiff-le-small.tif", kFileTypeTif, true},
        {"corpus/preview/tiff-be-small.tif", kFileTypeTif, true},
        {"corpus/office/docx-libreoffice.docx", kFileTypeDocx, true},  // its first text
        {"corpus/office/xls-excel97.xls", kFileTypeXls, true},
        // A .docx whose data does not start like a ZIP package: no thumbnail.
        {"corpus/preview/png-plain.png", kFileTypeDocx, false},
    };

    // The application's process ID makes the folder name unique to this run.
    const QString dir = QDir::tempPath() + QStringLiteral("/trovium-thumbs-%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(dir);
    const std::string image = (dir + QStringLiteral("/card.img")).toStdString();
    std::FILE* out = std::fopen(image.c_str(), "wb");
    QVERIFY(out);
    VolumeRecord source;
    source.device_path = image;
    FoundFileStore store;
    store.Reset(source, false);
    uint64_t lba = 64;
    std::vector<FileRecord> records;
    for (Laid& l : files) {
      const QByteArray bytes = ReadData(l.file);
      QVERIFY2(!bytes.isEmpty(), qPrintable(l.file));
      // The data starts at sector `lba`. The fseek offset is cast to long for the call.
      std::fseek(out, static_cast<long>(lba * 512), SEEK_SET);
      std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
      FileRecord r;
      r.name = QFileInfo(l.file).fileName().toStdString();
      r.parent = l.code;
      r.data_lba = lba;
      r.size = static_cast<uint64_t>(bytes.size());
      records.push_back(r);
      // The next file starts after this file's sectors, rounded up, plus 8 sectors of gap. For
      // example, a 1000-byte file at sector 64 takes 2 sectors, so the next file starts at 74.
      lba += (static_cast<uint64_t>(bytes.size()) + 511) / 512 + 8;
    }
    std::fclose(out);
    // The image is extended 8 sectors past the last gap, so every file lies inside device_sectors.
    source.device_sectors = lba + 8;
    std::filesystem::resize_file(image, source.device_sectors * 512);
    for (size_t i = 0; i < files.size(); ++i) files[i].record = store.AddFoundFile(records[i]);

    RecordingNotifier window;
    app::PreviewWorker worker(store);
    worker.SetWindow(&window);
    // The generation is set to this image before Start, so the worker reads from this file.
    worker.NewGeneration(app::SourceLocationOf(source));
    worker.Start();
    // The first request for each file returns no block and queues the work.
    for (const Laid& l : files) QVERIFY(!worker.RequestThumbnail(kFoundVolumeIndex, l.record));
    for (const Laid& l : files) {
      uint16_t state = kThumbRequested;
      // Each file is polled every 5 ms, up to 1000 times, that is about 5 seconds, while its state
      // is still kThumbRequested.
      for (int i = 0; i < 1000 && state == kThumbRequested; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state = worker.ThumbState(kFoundVolumeIndex, l.record);
      }
      QCOMPARE(state, l.thumbnail ? kThumbReady : kThumbFailed);
      if (!l.thumbnail) continue;
      // Once ready, a second request returns the stored block.
      app::SharedBlock block = worker.RequestThumbnail(kFoundVolumeIndex, l.record);
      QVERIFY(block);
      // Office files give their first text instead of a picture.
      if (l.code == kFileTypeDocx || l.code == kFileTypeXls) {
        QCOMPARE(int(block->kind), int(kPreviewText));
        QVERIFY2(block->text && !block->text->empty(), qPrintable(l.file));
        continue;
      }
      QImage thumb;
      // Picture thumbnails arrive as JPEG data that fits within 118 × 118 pixels.
      QVERIFY2(thumb.loadFromData(block->data.data(), static_cast<int>(block->data.size()), "JPG"),
               qPrintable(l.file));
      QVERIFY2(thumb.width() > 0 && thumb.height() > 0 && thumb.width() <= 118 && thumb.height() <= 118,
               qPrintable(l.file));
      qInfo("%s: %dx%d", qPrintable(l.file), thumb.width(), thumb.height());
    }
    // The expected count is one kMsgThumbnailReady per file, including the one file whose
    // thumbnail fails.
    QCOMPARE(window.Count(kMsgThumbnailReady), files.size());
    worker.Stop();
    QDir(dir).removeRecursively();
  }

 private:
  QtPictureCodec codec_;
};

}  // namespace trovium::ui

QTEST_MAIN(trovium::ui::ThumbnailWorkerTest)
#include "thumbnail_worker_test.moc"
