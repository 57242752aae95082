// Any bytes as a Word and as an Excel binary document: the compound-file
// reader and both text readers must stay inside the input, end, and give
// text within the cap.

#include <cstddef>
#include <cstdint>

#include "content/office_text.h"
#include "content/office_text_out.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovium;
  const ByteView bytes(data, size);
  for (const uint8_t code : {uint8_t{36}, uint8_t{87}}) {
    const auto text = ExtractPreviewText(bytes, code);
    // At most 4 UTF-8 bytes per character, plus the LF after each CR.
    if (text && text->size() > 2 * 4 * kOfficeTextMaxChars) __builtin_trap();
  }
  return 0;
}
