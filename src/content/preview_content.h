#pragma once
// What a found file previews as, and its thumbnail. The preview worker reads
// the file's bytes as the request says and hands them here; the result is a
// PreviewBlock for the pane or the thumbnail cache.

#include <cstdint>
#include <optional>
#include <string_view>

#include "content/preview_block.h"
#include "core/byte_view.h"

namespace trovium {

// One request of the preview worker.
struct PreviewRequest {
  int32_t kind = 1;        // 1 preview window content, 0 thumbnail
  uint32_t volume = 0;     // volume index or view reference of the record
  uint32_t record = 0;     // record index
  uint64_t data_lba = 0;   // key of the thumbnail cache
  uint64_t size = 0;       // bytes to read
  uint8_t type_code = 0;
  bool resident = false;
};

// Files above this size preview only their first kLargePreviewBytes, as a dump.
inline constexpr uint64_t kLargePreviewLimit = 0x2000000;
inline constexpr uint64_t kLargePreviewBytes = 0x100000;
// The preview buffer is this much larger than what is read (zeroed).
inline constexpr uint64_t kPreviewSlack = 0x100000;
inline constexpr uint64_t kThumbnailSlack = 1024;

// A record's type code as the preview takes it: an unknown type (238) whose
// name is a text file name counts as a header file (165), a text type.
uint8_t PreviewTypeCode(uint8_t type_code, std::string_view name);

// The request as it is read: a file above 32 MiB (or of 4 GiB or more) reads
// its first MiB and is treated as type 146, and so is an unknown type (238).
// A request of size 0 is left alone: it is answered without reading.
PreviewRequest LimitPreviewRequest(PreviewRequest request);

// The answer to an empty file: kind 161 whose data and text are "空文件！".
PreviewBlock EmptyFilePreview();

// The preview of `bytes`, the data read for `request` (after
// LimitPreviewRequest): a picture for a picture code, the office or archive
// text, the text of a text type or of bytes that read as text, else a dump.
// A request of size 0 gives EmptyFilePreview().
PreviewBlock BuildPreviewContent(const PreviewRequest& request, ByteView bytes);

// Whether the bytes start like a picture (JPEG, BMP, PNG, GIF, TIFF, icon).
bool IsPictureData(ByteView bytes);

// Codes with picture previews and thumbnails: png, gif, jpg, bmp, tif, ico.
bool IsPictureCode(uint8_t code);
// Office codes that get text thumbnails: doc, docx, xlsx, xls, pptx.
bool IsOfficeThumbnailCode(uint8_t code);

// The thumbnail of `bytes`: a text block (no data) for an office document
// that starts with a ZIP or OLE2 signature, a JPEG of at most 118 x 118 for a
// picture code whose bytes pass IsPictureData (through the installed
// PictureCodec). Nothing for anything else or when building fails.
std::optional<PreviewBlock> BuildThumbnailContent(const PreviewRequest& request, ByteView bytes);

}  // namespace trovium
