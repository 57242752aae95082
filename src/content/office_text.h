#pragma once
// Text shown instead of bytes for office documents, and the table of contents
// of archives, from a found file's bytes in memory.

#include <cstdint>
#include <optional>
#include <string>

#include "core/byte_view.h"

namespace trovium {

// The text of a document or archive of type `code` (UTF-8, lines ended by
// CR LF, at most 65536 characters), or nothing for other types, for fewer
// than 1024 bytes and for damaged input.
std::optional<std::string> ExtractPreviewText(ByteView bytes, uint8_t code);

// The document text used for thumbnails: more than 1024 bytes that start as
// a compound file or a ZIP, and only Word, Excel and PowerPoint documents.
std::optional<std::string> ThumbnailOfficeText(ByteView bytes, uint8_t code);

}  // namespace trovium
