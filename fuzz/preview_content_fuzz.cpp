// Any bytes through the preview's kind choice and text tests, as the file of
// a type the first byte names: the block always holds the bytes, a text of at
// most 64 KiB of UTF-16, and a dump of the promised length.

#include <cstddef>
#include <cstdint>

#include "content/preview_content.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovium;
  if (size == 0) return 0;
  PreviewRequest request;
  request.type_code = data[0];
  request.size = size - 1;
  request = LimitPreviewRequest(request);
  const ByteView bytes(data + 1, size - 1);
  const PreviewBlock block = BuildPreviewContent(request, bytes);
  if (request.size != 0 && block.data.size() != bytes.size()) __builtin_trap();
  if (block.text && block.text->size() > 3 * 0x8000) __builtin_trap();
  const std::string dump = HexDumpText(ByteView(block.data.data(), block.data.size()));
  const size_t lines = (block.data.size() + 15) / 16;
  if (dump.size() != 78 * (1 + lines) - (lines ? 2 : 0)) __builtin_trap();
  if (IsPictureData(bytes) && bytes.size() < 2) __builtin_trap();
  return 0;
}
