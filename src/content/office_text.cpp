/*
 * Picks a text reader by file type code. ExtractPreviewText hands Word, Excel, OOXML, ZIP and RAR
 * bytes to their readers. ThumbnailOfficeText first requires one of the listed four-byte
 * signatures and an office type, then calls ExtractPreviewText.
 */
#include "content/office_text.h"

#include "content/file_type_table.h"
#include "content/office_readers.h"

namespace trovium {

std::optional<std::string> ExtractPreviewText(ByteView bytes, uint8_t code) {
  if (bytes.size() < 1024) return std::nullopt;
  switch (code) {
    case kFileTypeDoc: return WordBinaryText(bytes);
    case kFileTypeDocx:
    case kFileTypeXlsx:
    case kFileTypePptx: return OoxmlText(bytes, code);
    case kFileTypeXls: return ExcelBinaryText(bytes);
    case kFileTypeZip: return ZipListing(bytes);
    case kFileTypeRar: return RarListing(bytes);
    default: return std::nullopt;
  }
}

std::optional<std::string> ThumbnailOfficeText(ByteView bytes, uint8_t code) {
  // Strictly more than 1024 bytes here, while ExtractPreviewText takes 1024 or more, so a file of
  // exactly 1024 bytes gets preview text but no thumbnail text.
  if (bytes.size() <= 1024) return std::nullopt;
  const bool signature = bytes.matches(0, "\xD0\xCF\x11\xE0", 4) || bytes.matches(0, "PK\x03\x04", 4) ||
                         bytes.matches(0, "PK\x05\x06", 4) || bytes.matches(0, "PK00", 4);
  if (!signature) return std::nullopt;
  switch (code) {
    case kFileTypeDoc:
    case kFileTypeDocx:
    case kFileTypeXlsx:
    case kFileTypeXls:
    case kFileTypePptx: return ExtractPreviewText(bytes, code);
    default: return std::nullopt;
  }
}

}  // namespace trovium
