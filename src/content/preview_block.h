#pragma once
// What the preview pane shows for one file: a picture, a text or a hex dump,
// with the file's bytes (or a thumbnail picture) as its data. Built on the
// preview worker, handed whole to the user-interface thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_view.h"
#include "core/time_text.h"

namespace trovium {

// One byte, as kept with a block.
enum PreviewKind : uint8_t {
  kPreviewPicture = 46,
  kPreviewDump = 146,
  kPreviewText = 161,
};

// Texts of the preview.
inline constexpr const char* kEmptyFileText = "空文件！";
inline constexpr const char* kPreviewNotice = "预览数据仅供参考，建议您点击下面的【导出】按钮，导出后查看文件内容！\r\n";
inline constexpr const char* kNoPreviewNotice =
    "暂时不能预览的文件，建议您点击下面的【导出】按钮，导出后查看文件内容！\r\n";
inline constexpr const char* kPreviewHint = "预览数据仅供参考，点击右边的导出按钮，立即导出当前文件！";

// The text a block carries is held to this many bytes of UTF-16 (the pane
// stays responsive); the dump covers at most this many bytes of data.
inline constexpr size_t kPreviewTextLimitUtf16Bytes = 0x10000;
inline constexpr size_t kDumpLimitBytes = 0x10000;

struct PreviewBlock {
  PreviewKind kind = kPreviewDump;
  std::vector<uint8_t> data;        // the file's bytes, or an encoded thumbnail picture
  std::optional<std::string> text;  // UTF-8; nothing when the block has no text
};

// A block of this kind with a copy of the data and the text, the text cut at
// the last whole character within kPreviewTextLimitUtf16Bytes of UTF-16.
PreviewBlock MakePreviewBlock(PreviewKind kind, ByteView data, std::optional<std::string> text);

// The dump of at most the first kDumpLimitBytes: a header line, then one line
// of 78 characters per 16 bytes (line number, the bytes in hexadecimal in two
// halves, the bytes as characters), each ending CR LF but the last.
std::string HexDumpText(ByteView data);

// Whether the bytes read as single-byte or double-byte (GBK range) text,
// looking at the first 1024 bytes.
bool PassesSingleByteTextTest(ByteView data);

// Whether the UTF-16 units after an FF FE mark read as text: at most one unit
// in twenty outside printable ASCII and the GBK range A1A1..FEFE, and none at
// all when there are fewer than 128 bytes. Stops at the first zero unit.
bool PassesUtf16TextTest(ByteView after_mark);

// The text of a file of a text type: UTF-8 after an EF BB BF mark, UTF-16
// (taken little-endian for both marks) after FF FE or FE FF, UTF-8 when the
// bytes pass the lead-byte test, else the ANSI code page (CP936).
std::string DecodeTextFile(ByteView data);

// The lines the preview puts above a file's content: "文件名: ", "文件大小: ",
// "创建时间: " and "修改时间: " with the name, the size text and the times,
// each line ending CR LF.
std::string PreviewHeaderText(std::string_view name, uint64_t size, PackedTime ctime, PackedTime mtime);

// What the pane shows first for a block: for a picture, the notice and the
// header drawn over it; for a text, the header, the notice, an empty line and
// the text; for anything else, the header and the notice that the file cannot
// be previewed (its dump is one click away).
std::string PreviewPaneText(const PreviewBlock& block, const std::string& header);

// UTF-16 little-endian up to the first zero unit, as UTF-8.
std::string Utf16LeUpToZero(ByteView bytes);

}  // namespace trovium
