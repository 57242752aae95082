/*
 * Decides what a found file's bytes preview as in the pane, and builds its thumbnail. Per the
 * header, the worker reads the bytes a request names after LimitPreviewRequest caps it, then hands
 * them to BuildPreviewContent or BuildThumbnailContent. BuildPreviewContent tries its cases in a
 * fixed order: picture, extracted text, a text type, single-byte text, then UTF-16LE with a
 * byte-order mark. It falls back to a dump. The thumbnail side shares the picture-code test and
 * adds signature checks on the data itself.
 */
#include "content/preview_content.h"

#include "content/file_type_table.h"
#include "content/office_text.h"
#include "content/picture_codec.h"
#include "core/text_convert.h"
#include "io/struct_kind.h"

namespace trovium {

namespace {

std::string_view AsChars(ByteView bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool StartsWith(ByteView bytes, std::initializer_list<uint8_t> prefix) {
  return bytes.matches(0, prefix.begin(), prefix.size());
}

}  // namespace

uint8_t PreviewTypeCode(uint8_t type_code, std::string_view name) {
  // Only a code of kNone is replaced: a known code keeps precedence over whatever the name says.
  if (type_code == StructKind::kNone && is_text_file_name(name)) return kFileTypeH;
  return type_code;
}

PreviewRequest LimitPreviewRequest(PreviewRequest request) {
  // Example: a 40 MiB file (0x2800000 > 0x2000000) is cut to its first 0x100000 bytes and gets the
  // dump code, whatever its type was.
  if (request.size > kLargePreviewLimit) {
    request.size = kLargePreviewBytes;
    request.type_code = kPreviewDump;
  }
  // Runs after the size cap, so an unknown type of any size gets the dump code; a size of 0 stays
  // 0.
  if (request.type_code == StructKind::kNone) request.type_code = kPreviewDump;
  return request;
}

PreviewBlock EmptyFilePreview() {
  // The view points into a constant, so the data view stays valid; the text goes in as its own
  // std::string.
  const std::string_view text = kEmptyFileText;
  return MakePreviewBlock(kPreviewText, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                          std::string(text));
}

bool IsPictureCode(uint8_t code) {
  switch (code) {
    case kFileTypePng: case kFileTypeGif: case kFileTypeJpg: case kFileTypeBmp: case kFileTypeTif:
    case kFileTypeIco:
      return true;
    default:
      return false;
  }
}

bool IsOfficeThumbnailCode(uint8_t code) {
  switch (code) {
    case kFileTypeDoc: case kFileTypeDocx: case kFileTypeXlsx: case kFileTypeXls: case kFileTypePptx:
      return true;
    default:
      return false;
  }
}

PreviewBlock BuildPreviewContent(const PreviewRequest& request, ByteView bytes) {
  // Tested before any bytes are looked at, so an empty file gives the fixed text whatever the
  // buffer holds.
  if (request.size == 0) return EmptyFilePreview();
  const size_t n = bytes.size();
  // For pictures the code alone decides; the bytes pass on raw and unchecked.
  if (IsPictureCode(request.type_code)) return MakePreviewBlock(kPreviewPicture, bytes, std::nullopt);
  // Extracted text wins over the generic text tests below, so a container format shows its text
  // rather than being judged by its raw bytes.
  if (std::optional<std::string> text = ExtractPreviewText(bytes, request.type_code))
    return MakePreviewBlock(kPreviewText, bytes, std::move(text));
  if (is_text_type(request.type_code)) return MakePreviewBlock(kPreviewText, bytes, DecodeTextFile(bytes));
  // Single-byte text is tried only below 0x20000 bytes, and is converted from the ANSI code page
  // to UTF-8.
  if (n < 0x20000 && PassesSingleByteTextTest(bytes))
    return MakePreviewBlock(kPreviewText, bytes, AnsiToUtf8(AsChars(bytes)));
  // Needs the FF FE mark and 3 to 1279 bytes; the mark is skipped. Example: n = 10 leaves an
  // 8-byte body, four units, decoded up to the first zero unit.
  if (n >= 3 && n <= 1279 && StartsWith(bytes, {0xFF, 0xFE}) && PassesUtf16TextTest(bytes.sub(2, n - 2)))
    return MakePreviewBlock(kPreviewText, bytes, Utf16LeUpToZero(bytes.sub(2, n - 2)));
  return MakePreviewBlock(kPreviewDump, bytes, std::nullopt);
}

bool IsPictureData(ByteView bytes) {
  const auto at = [&](size_t i) { return bytes.u8_or0(i); };
  if (!bytes.has(0, 2)) return false;
  // JPEG, BMP, PNG, GIF and both byte orders of TIFF, tested by their leading bytes.
  if (StartsWith(bytes, {0xFF, 0xD8}) || StartsWith(bytes, {'B', 'M'}) ||
      StartsWith(bytes, {0x89, 'P', 'N', 'G'}) || StartsWith(bytes, {'G', 'I', 'F', '8'}) ||
      StartsWith(bytes, {0x49, 0x49, 0x2A, 0x00}) || StartsWith(bytes, {0x4D, 0x4D, 0x00, 0x2A}))
    return true;
  // Icons: the header's type 1, or a first entry that looks like one.
  if (bytes.has(0, 6) && StartsWith(bytes, {0x00, 0x00, 0x01, 0x00}) && at(5) == 0) return true;
  // Second icon form: needs seven bytes, zeros at 3, 4 and 6, and a 1 at 5.
  return bytes.has(0, 7) && at(3) == 0 && at(4) == 0 && at(6) == 0 && at(5) == 1;
}

std::optional<PreviewBlock> BuildThumbnailContent(const PreviewRequest& request, ByteView bytes) {
  const uint8_t code = request.type_code;
  if (IsOfficeThumbnailCode(code)) {
    // Office codes need a ZIP or OLE2 start, else no thumbnail; missing thumbnail text also gives
    // none.
    const bool signed_office = StartsWith(bytes, {'P', 'K', 3, 4}) || StartsWith(bytes, {'P', 'K', 5, 6}) ||
                               StartsWith(bytes, {'P', 'K', '0', '0'}) ||
                               StartsWith(bytes, {0xD0, 0xCF, 0x11, 0xE0});
    if (!signed_office) return std::nullopt;
    std::optional<std::string> text = ThumbnailOfficeText(bytes, code);
    if (!text) return std::nullopt;
    // Text thumbnails carry no data bytes, only the text.
    return MakePreviewBlock(kPreviewText, ByteView(), std::move(text));
  }
  // Both the code and the bytes must look like a picture before the codec is asked to decode.
  if (!IsPictureCode(code) || !IsPictureData(bytes)) return std::nullopt;
  const PictureCodec* codec = GetPictureCodec();
  // Without an installed codec there are no picture thumbnails at all.
  if (!codec) return std::nullopt;
  const std::unique_ptr<DecodedPicture> picture = codec->Decode(bytes);
  if (!picture) return std::nullopt;
  const PictureSize size = picture->size();
  if (size.width <= 0 || size.height <= 0) return std::nullopt;
  std::vector<uint8_t> jpeg;
  // An encoder that reports success but writes no bytes still counts as a failure.
  if (!picture->EncodeJpeg(ThumbnailSize(size), jpeg) || jpeg.empty()) return std::nullopt;
  return MakePreviewBlock(kPreviewPicture, ByteView(jpeg.data(), jpeg.size()), std::nullopt);
}

}  // namespace trovium
