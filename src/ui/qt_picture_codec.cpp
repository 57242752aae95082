/*
 * Decodes bytes with QImage into a picture object that reports its size and re-encodes itself as a
 * JPEG of any requested size. The image is drawn smoothly over a white canvas and saved at
 * kThumbnailJpegQuality.
 */
#include "ui/qt_picture_codec.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <limits>

namespace trovium::ui {

namespace {

class QtPicture : public DecodedPicture {
 public:
  explicit QtPicture(QImage image) : image_(std::move(image)) {}

  PictureSize size() const override { return {image_.width(), image_.height()}; }

  bool EncodeJpeg(PictureSize size, std::vector<uint8_t>& jpeg) const override {
    // Zero or negative sizes are refused before a canvas is made.
    if (size.width <= 0 || size.height <= 0) return false;
    // A new 24-bit picture; transparent parts come out white.
    QImage canvas(size.width, size.height, QImage::Format_RGB888);
    // A null canvas means QImage could not allocate it, for instance for a very large size.
    if (canvas.isNull()) return false;
    canvas.fill(Qt::white);
    {
      QPainter painter(&canvas);
      painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
      // Drawing into the full target rectangle stretches the source to that size without keeping
      // its aspect ratio.
      painter.drawImage(QRect(0, 0, size.width, size.height), image_);
    }
    QByteArray encoded;
    QBuffer buffer(&encoded);
    if (!buffer.open(QIODevice::WriteOnly) || !canvas.save(&buffer, "JPG", kThumbnailJpegQuality)) return false;
    jpeg.assign(encoded.begin(), encoded.end());
    // An empty encoding also counts as failure.
    return !jpeg.empty();
  }

 private:
  QImage image_;
};

}  // namespace

std::unique_ptr<DecodedPicture> QtPictureCodec::Decode(ByteView bytes) const {
  // loadFromData takes an int length, so inputs longer than INT_MAX bytes are refused, as are
  // empty ones.
  if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return nullptr;
  QImage image;
  if (!image.loadFromData(bytes.data(), static_cast<int>(bytes.size())) || image.isNull()) return nullptr;
  return std::make_unique<QtPicture>(std::move(image));
}

}  // namespace trovium::ui
