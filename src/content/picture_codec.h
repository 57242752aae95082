#pragma once
// Decoding, scaling and JPEG-encoding pictures for thumbnails. The engine has
// no image library of its own: the desktop program installs one built on its
// toolkit at start-up; without one no picture thumbnail is made.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/byte_view.h"

namespace trovium {

struct PictureSize {
  int width = 0;
  int height = 0;
  bool operator==(const PictureSize&) const = default;
};

// The longer side of a thumbnail.
inline constexpr int kThumbnailSide = 118;

// A picture of at most 118 x 118 keeps its size; a larger one gets 118 on its
// longer side and other side x 118 / longer side (integer division) on the other.
PictureSize ThumbnailSize(PictureSize picture);

// One decoded picture.
class DecodedPicture {
 public:
  virtual ~DecodedPicture() = default;
  virtual PictureSize size() const = 0;
  // Draws the picture into a new 24-bit picture of `size` with smooth
  // (half-tone) scaling and encodes it as JPEG into `jpeg`. False on failure.
  virtual bool EncodeJpeg(PictureSize size, std::vector<uint8_t>& jpeg) const = 0;
};

class PictureCodec {
 public:
  virtual ~PictureCodec() = default;
  // The picture held in `bytes` (any format the library reads); nothing when
  // it does not decode. Called on the preview worker.
  virtual std::unique_ptr<DecodedPicture> Decode(ByteView bytes) const = 0;
};

// The process-wide codec; not owned, it must outlive every thumbnail request.
// nullptr removes it. Set before the preview worker starts.
void SetPictureCodec(const PictureCodec* codec);
const PictureCodec* GetPictureCodec();

}  // namespace trovium
