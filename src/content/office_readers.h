#pragma once
// The readers behind ExtractPreviewText, one per document or archive kind.
// Each works on the file's bytes in memory and answers nothing when the
// structure is damaged or truncated.

#include <optional>
#include <string>

#include "core/byte_view.h"

namespace trovium {

std::optional<std::string> WordBinaryText(ByteView bytes);   // .doc
std::optional<std::string> ExcelBinaryText(ByteView bytes);  // .xls
// .docx (code 37), .xlsx (38) and .pptx (89).
std::optional<std::string> OoxmlText(ByteView bytes, uint8_t code);
// The text nodes of an XML part, joined.
std::string XmlTextNodes(ByteView xml);
std::optional<std::string> ZipListing(ByteView bytes);
std::optional<std::string> RarListing(ByteView bytes);  // RAR 1.5 to 4.x

}  // namespace trovium
