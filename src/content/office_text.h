#pragma once
// Text of office documents (OOXML through minizip, OLE2 Word, Excel and
// PowerPoint) and listings of archives, read from a buffer in memory.

#include <cstdint>
#include <optional>
#include <string>

#include "core/byte_view.h"

namespace trovium {

// The text the preview shows for a file of type `code`: the document's text
// (codes 36, 37, 38, 87, 89) or the archive's listing (61, 62). Nothing for
// other codes, fewer than 1024 bytes, or when nothing could be read.
std::optional<std::string> ExtractPreviewText(ByteView bytes, uint8_t code);

// The first text of an office document (codes 36, 37, 38, 87, 89) for its
// thumbnail; never an archive listing. Nothing when there is no text.
std::optional<std::string> ThumbnailOfficeText(ByteView bytes, uint8_t code);

}  // namespace trovium
