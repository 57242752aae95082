// Any bytes as an OOXML package (document, workbook, presentation) and as
// an XML part: nothing read outside the input or inflated past the limit.

#include <cstddef>
#include <cstdint>

#include "content/office_readers.h"
#include "content/office_text.h"
#include "content/office_text_out.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovium;
  const ByteView bytes(data, size);
  for (const uint8_t code : {uint8_t{37}, uint8_t{38}, uint8_t{89}}) {
    const auto text = ExtractPreviewText(bytes, code);
    if (text && text->size() > 4 * kOfficeTextMaxChars) __builtin_trap();
  }
  const std::string nodes = XmlTextNodes(bytes);
  if (nodes.size() > 2 * size + 2) __builtin_trap();  // text plus one line break per block
  return 0;
}
