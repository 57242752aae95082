#include "content/picture_codec.h"

#include <algorithm>
#include <atomic>

namespace trovium {

namespace {
std::atomic<const PictureCodec*> g_codec{nullptr};
}  // namespace

PictureSize ThumbnailSize(PictureSize picture) {
  if (picture.width <= kThumbnailSide && picture.height <= kThumbnailSide) return picture;
  const int64_t w = picture.width, h = picture.height;
  // A very thin picture keeps one pixel on its short side rather than none.
  const auto shorter = [](int64_t side, int64_t longer) {
    return static_cast<int>(std::max<int64_t>(1, side * kThumbnailSide / longer));
  };
  if (w >= h) return {kThumbnailSide, shorter(h, w)};
  return {shorter(w, h), kThumbnailSide};
}

void SetPictureCodec(const PictureCodec* codec) { g_codec.store(codec, std::memory_order_release); }

const PictureCodec* GetPictureCodec() { return g_codec.load(std::memory_order_acquire); }

}  // namespace trovium
