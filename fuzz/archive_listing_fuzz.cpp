// Any bytes as a ZIP and as a RAR archive to list: the walks end, and the
// listing stays within the cap.

#include <cstddef>
#include <cstdint>

#include "content/office_text.h"
#include "content/office_text_out.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovium;
  const ByteView bytes(data, size);
  for (const uint8_t code : {uint8_t{61}, uint8_t{62}}) {
    const auto text = ExtractPreviewText(bytes, code);
    if (text && text->size() > 4 * kOfficeTextMaxChars) __builtin_trap();
  }
  return 0;
}
