#pragma once
// The engine's picture codec made with QImage: any format Qt's image plugins
// read, scaled smoothly onto white, written as JPEG. QImage and QPainter on
// a QImage are safe off the UI thread, so the preview worker calls it
// directly.

#include "content/picture_codec.h"

namespace trovium::ui {

class QtPictureCodec : public PictureCodec {
 public:
  std::unique_ptr<DecodedPicture> Decode(ByteView bytes) const override;
};

// Quality of the thumbnails' JPEG: small pictures, many in the cache.
inline constexpr int kThumbnailJpegQuality = 85;

}  // namespace trovium::ui
