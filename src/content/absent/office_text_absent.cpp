// Used only while the tree has no office_text.cpp (see CMakeLists.txt): the
// preview then shows office documents and archives by their bytes alone.

#include "content/office_text.h"

namespace trovium {

std::optional<std::string> ExtractPreviewText(ByteView, uint8_t) { return std::nullopt; }

std::optional<std::string> ThumbnailOfficeText(ByteView, uint8_t) { return std::nullopt; }

}  // namespace trovium
