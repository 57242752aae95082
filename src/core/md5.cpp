/*
 * Computes MD5 digests through libmd, in one call or fed piece by piece. Md5Stream keeps the
 * MD5_CTX as raw bytes in its own 128-byte storage, so its header needs no libmd types. It copies
 * the context out, runs the libmd call and copies it back each time. The one-shot form gives
 * uppercase hex, the stream lowercase.
 */
#include "core/md5.h"

#include <md5.h>

#include <cstdint>
#include <cstring>

namespace trovium {
namespace {

// Guards the memcpy into state_: a larger context would overrun the array.
static_assert(sizeof(MD5_CTX) <= 128, "the context must fit the stream's storage");

std::string HexOf(const uint8_t* digest, const char* digits) {
  std::string out;
  out.reserve(2 * MD5_DIGEST_LENGTH);
  for (size_t i = 0; i < MD5_DIGEST_LENGTH; ++i) {
    // Two digits per byte, high nibble first: 0x3A becomes "3A" or "3a", depending on the table
    // passed.
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 15];
  }
  return out;
}

}  // namespace

std::string Md5Hex(const void* data, size_t length) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  // With length 0 the data pointer is never handed to libmd.
  if (length > 0) MD5Update(&ctx, static_cast<const uint8_t*>(data), length);
  uint8_t digest[MD5_DIGEST_LENGTH];
  MD5Final(digest, &ctx);
  return HexOf(digest, "0123456789ABCDEF");
}

Md5Stream::Md5Stream() {
  MD5_CTX ctx;
  MD5Init(&ctx);
  std::memcpy(state_, &ctx, sizeof ctx);
}

void Md5Stream::Update(const void* data, size_t length) {
  if (length == 0) return;
  MD5_CTX ctx;
  std::memcpy(&ctx, state_, sizeof ctx);
  MD5Update(&ctx, static_cast<const uint8_t*>(data), length);
  std::memcpy(state_, &ctx, sizeof ctx);
}

std::string Md5Stream::Hex() {
  MD5_CTX ctx;
  std::memcpy(&ctx, state_, sizeof ctx);
  uint8_t digest[MD5_DIGEST_LENGTH];
  MD5Final(digest, &ctx);
  return HexOf(digest, "0123456789abcdef");
}

}  // namespace trovium
