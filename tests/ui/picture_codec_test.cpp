// Thumbnails through the QImage codec: real JPEG and PNG pictures of the
// corpus come out as JPEG pictures whose longer side is 118, a small picture
// keeps its size, and bytes that only look like a picture give nothing.

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTest>

#include <cstdlib>
#include <vector>

#include "content/file_type_table.h"
#include "content/picture_codec.h"
#include "content/preview_content.h"
#include "ui/qt_picture_codec.h"

namespace trovium::ui {
namespace {

QByteArray ReadData(const char* relative) {
  QFile f(QStringLiteral(TROVIUM_TESTDATA_DIR "/") + QString::fromLatin1(relative));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::optional<PreviewBlock> Thumbnail(const QByteArray& bytes, uint8_t code) {
  PreviewRequest r;
  r.kind = 0;
  r.size = static_cast<uint64_t>(bytes.size());
  r.type_code = code;
  return BuildThumbnailContent(r, ByteView(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                           static_cast<size_t>(bytes.size())));
}

// The thumbnail read back: a JPEG, and its size.
QImage ReadBack(const PreviewBlock& block) {
  QImage back;
  back.loadFromData(block.data.data(), static_cast<int>(block.data.size()), "JPG");
  return back;
}

}  // namespace

class PictureCodecTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { SetPictureCodec(&codec_); }
  void cleanupTestCase() { SetPictureCodec(nullptr); }

  void corpusPictures_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("code");
    QTest::addColumn<QSize>("thumb");
    // 320 x 240 and 200 x 150: 118 wide, 240 * 118 / 320 = 150 * 118 / 200 = 88 (integer division).
    QTest::newRow("jpeg") << "corpus/preview/jpeg-plain.jpg" << int(kFileTypeJpg) << QSize(118, 88);
    QTest::newRow("png") << "corpus/preview/png-plain.png" << int(kFileTypePng) << QSize(118, 88);
  }
  void corpusPictures() {
    QFETCH(QString, file);
    QFETCH(int, code);
    QFETCH(QSize, thumb);
    const QByteArray bytes = ReadData(file.toUtf8().constData());
    QVERIFY(!bytes.isEmpty());
    QImage original;
    QVERIFY(original.loadFromData(bytes));
    const std::optional<PreviewBlock> block = Thumbnail(bytes, static_cast<uint8_t>(code));
    QVERIFY(block.has_value());
    QCOMPARE(int(block->kind), int(kPreviewPicture));
    QVERIFY(!block->text.has_value());
    QVERIFY(block->data.size() > 2 && block->data[0] == 0xFF && block->data[1] == 0xD8);
    const QImage back = ReadBack(*block);
    QCOMPARE(back.size(), thumb);
    // The same picture, smaller: the centre pixel keeps its colour roughly.
    const QColor a = original.pixelColor(original.width() / 2, original.height() / 2);
    const QColor b = back.pixelColor(back.width() / 2, back.height() / 2);
    QVERIFY2(std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 120,
             "the thumbnail does not show the picture");
  }

  void smallPictureKeepsItsSize() {
    QImage small(100, 100, QImage::Format_ARGB32);
    small.fill(QColor(10, 200, 30));
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(small.save(&buffer, "PNG"));
    const std::optional<PreviewBlock> block = Thumbnail(png, kFileTypePng);
    QVERIFY(block.has_value());
    QCOMPARE(ReadBack(*block).size(), QSize(100, 100));
  }

  void brokenPictureGivesNothing() {
    QByteArray bytes = ReadData("corpus/preview/jpeg-plain.jpg");
    QVERIFY(bytes.size() > 64);
    bytes.truncate(2);  // the JPEG mark alone
    bytes.append(QByteArray(600, '\x11'));
    QVERIFY(!Thumbnail(bytes, kFileTypeJpg).has_value());
  }

 private:
  QtPictureCodec codec_;
};

}  // namespace trovium::ui

QTEST_MAIN(trovium::ui::PictureCodecTest)
#include "picture_codec_test.moc"
