#pragma once
// A picture codec for engine tests, which run without the toolkit: it
// decodes a made-up header ("FAKE", width and height as u16) behind a JPEG
// mark and encodes four bytes that give the size drawn.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "content/picture_codec.h"
#include "core/byte_view.h"

namespace trovium {

// Decodes a made-up header: "FAKE" + width (u16) + height (u16) behind a JPEG mark.
class FakeCodec : public PictureCodec {
 public:
  class Picture : public DecodedPicture {
   public:
    Picture(const FakeCodec& codec, PictureSize size) : codec_(codec), size_(size) {}
    PictureSize size() const override { return size_; }
    bool EncodeJpeg(PictureSize size, std::vector<uint8_t>& jpeg) const override {
      codec_.encoded = size;
      if (codec_.fail_encode) return false;
      jpeg = {0xFF, 0xD8, static_cast<uint8_t>(size.width), static_cast<uint8_t>(size.height)};
      return true;
    }

   private:
    const FakeCodec& codec_;
    PictureSize size_;
  };
  std::unique_ptr<DecodedPicture> Decode(ByteView bytes) const override {
    ++decodes;
    if (!bytes.matches(2, "FAKE", 4)) return nullptr;
    return std::make_unique<Picture>(*this, PictureSize{bytes.le16_or0(6), bytes.le16_or0(8)});
  }
  mutable int decodes = 0;
  mutable PictureSize encoded;
  bool fail_encode = false;
};

inline std::string FakePicture(uint16_t w, uint16_t h) {
  std::string s = "\xFF\xD8" "FAKE";
  s += static_cast<char>(w & 0xFF), s += static_cast<char>(w >> 8);
  s += static_cast<char>(h & 0xFF), s += static_cast<char>(h >> 8);
  return s;
}

}  // namespace trovium
