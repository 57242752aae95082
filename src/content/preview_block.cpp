/*
 * Builds what the preview pane shows. MakePreviewBlock copies the bytes and cuts the text to the
 * UTF-16 byte limit, and HexDumpText lays out the fixed-width dump. DecodeTextFile picks a
 * decoding from byte-order marks or the lead-byte walk, and the two text tests judge whether bytes
 * read as text.
 */
#include "content/preview_block.h"

#include <algorithm>

#include "core/size_text.h"
#include "core/text_convert.h"

namespace trovium {

namespace {

// The header is padded with spaces to the same 78 characters as a data line, CR LF included, and
// the static_assert holds that.
constexpr char kDumpHeader[] = "Offset  0  1  2  3  4  5  6  7   8  9  A  B  C  D  E  F                     \r\n";
constexpr size_t kDumpLineChars = 78;
static_assert(sizeof(kDumpHeader) - 1 == kDumpLineChars);

bool InGbkRange(uint32_t v) { return v >= 0xA1A1 && v <= 0xFEFE; }

// The text cut after its last whole character that fits in `limit` bytes of UTF-16.
std::string CutToUtf16Bytes(const std::string& text, size_t limit) {
  size_t utf16 = 0, pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    char32_t cp = 0;
    NextCodePoint(text, next, cp);
    // A character past U+FFFF needs a surrogate pair, four bytes, and every other character takes
    // two, so the 0x10000 limit holds 32768 basic-plane characters.
    const size_t units = cp > 0xFFFF ? 4 : 2;
    if (utf16 + units > limit) break;
    utf16 += units;
    pos = next;
  }
  return text.substr(0, pos);
}

// The lead-byte walk that decides whether a text file is UTF-8: a sequence cut
// by the end of the data still counts as valid.
bool LooksLikeUtf8(ByteView data) {
  const uint8_t* p = data.data();
  const size_t n = data.size();
  for (size_t i = 0; i < n;) {
    const uint8_t b = p[i];
    size_t follow = 0;
    if (b <= 0x7F) follow = 0;
    else if (b >= 0xC0 && b <= 0xDF) follow = 1;
    else if (b >= 0xE0 && b <= 0xEF) follow = 2;
    else return false;
    // Only leads 00..7F, C0..DF and E0..EF are accepted; a four-byte lead or a stray continuation
    // byte fails the walk.
    if (follow > n - i - 1) return true;
    for (size_t k = 1; k <= follow; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    }
    i += follow + 1;
  }
  return true;
}

char HexDigit(unsigned v) { return "0123456789ABCDEF"[v & 15]; }

}  // namespace

PreviewBlock MakePreviewBlock(PreviewKind kind, ByteView data, std::optional<std::string> text) {
  PreviewBlock block;
  block.kind = kind;
  block.data.assign(data.data(), data.data() + data.size());
  if (text) block.text = CutToUtf16Bytes(*text, kPreviewTextLimitUtf16Bytes);
  return block;
}

std::string HexDumpText(ByteView data) {
  const size_t n = std::min(data.size(), kDumpLimitBytes);
  const size_t lines = (n + 15) / 16;
  std::string out(kDumpHeader);
  out.reserve(out.size() + lines * kDumpLineChars);
  for (size_t line = 0; line < lines; ++line) {
    char buf[kDumpLineChars];
    std::fill(std::begin(buf), std::end(buf), ' ');
    for (int d = 0; d < 6; ++d) buf[5 - d] = HexDigit(static_cast<unsigned>(line >> (4 * d)));
    const size_t first = line * 16;
    const size_t count = std::min<size_t>(16, n - first);
    for (size_t k = 0; k < count; ++k) {
      const uint8_t b = data.data()[first + k];
      // A byte in the second half sits one column further: byte 7 at column 28, byte 8 at 32 and
      // byte 15 at 53. The characters take columns 60 to 75.
      const size_t col = k < 8 ? 7 + 3 * k : 8 + 3 * k;
      buf[col] = HexDigit(b >> 4);
      buf[col + 1] = HexDigit(b);
      buf[60 + k] = b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.';
    }
    const bool last = line + 1 == lines;
    if (last) {
      // The last line drops its CR LF; with no data only the header is returned, ending CR LF.
      out.append(buf, kDumpLineChars - 2);
    } else {
      buf[76] = '\r';
      buf[77] = '\n';
      out.append(buf, kDumpLineChars);
    }
  }
  return out;
}

bool PassesSingleByteTextTest(ByteView data) {
  const uint8_t* p = data.data();
  const size_t n = data.size();
  const size_t end = std::min<size_t>(n, 1024);
  size_t i = 0;
  while (i < end && p[i] >= 0xA1 && p[i] <= 0xFE) ++i;
  while (i < end) {
    const uint8_t b = p[i];
    if ((b >= 0x20 && b <= 0x7E) || b == '\t' || b == '\n' || b == '\r') {
      ++i;
      continue;
    }
    // A high byte at offset 511 or 1023 is accepted alone, without its following byte.
    if (b >= 0xA1 && b <= 0xFE && i % 512 == 511) {
      ++i;
      continue;
    }
    // Otherwise the byte and the next form a 16-bit value, first byte low, which must lie in
    // A1A1..FEFE. For example, C4 E3 gives E3C4 and passes, while a lone final byte fails.
    if (i + 1 >= n) return false;
    if (!InGbkRange(static_cast<uint32_t>(b) | (static_cast<uint32_t>(p[i + 1]) << 8))) return false;
    i += 2;
  }
  return true;
}

bool PassesUtf16TextTest(ByteView after_mark) {
  constexpr size_t kMostUnits = 2048;
  size_t units = 0, odd = 0;
  // Up to 2048 units are counted, and a trailing odd byte ends the walk. For example, 100 units
  // with 5 odd pass (5 x 20 = 100), while 6 odd fail.
  for (size_t at = 0; units < kMostUnits && after_mark.has(at, 2); at += 2) {
    const uint16_t u = after_mark.le16_or0(at);
    if (u == 0) break;
    ++units;
    if (!(u >= 0x20 && u <= 0x7E) && !InGbkRange(u)) ++odd;
  }
  if (after_mark.size() < 128) return odd == 0;
  return odd * 20 <= units;
}

std::string PreviewHeaderText(std::string_view name, uint64_t size, PackedTime ctime, PackedTime mtime) {
  std::string text = "文件名: ";
  text.append(name);
  text += "\r\n文件大小: " + FormatBytes(size);
  text += "\r\n创建时间: " + FormatPackedTime(ctime);
  text += "\r\n修改时间: " + FormatPackedTime(mtime) + "\r\n";
  return text;
}

std::string PreviewPaneText(const PreviewBlock& block, const std::string& header) {
  switch (block.kind) {
    case kPreviewPicture:
      return kPreviewNotice + header;
    case kPreviewText:
      return header + kPreviewNotice + "\r\n" + block.text.value_or("");
    default:
      return header + kNoPreviewNotice;
  }
}

std::string Utf16LeUpToZero(ByteView bytes) {
  size_t units = 0;
  while (bytes.has(units * 2, 2) && bytes.le16_or0(units * 2) != 0) ++units;
  return Utf16LeToUtf8(bytes.sub(0, units * 2));
}

std::string DecodeTextFile(ByteView data) {
  const size_t n = data.size();
  const auto view = [&](size_t from) {
    return std::string_view(reinterpret_cast<const char*>(data.data()) + from, n - from);
  };
  static constexpr uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
  static constexpr uint8_t kLeMark[] = {0xFF, 0xFE};
  static constexpr uint8_t kBeMark[] = {0xFE, 0xFF};
  // Strictly more than the mark: a file of just EF BB BF, or just FF FE, falls through to the
  // later tests.
  if (n > 3 && data.matches(0, kUtf8Mark, 3)) return Utf8ToWide(view(3));
  // Both marks are read little-endian, as the program always has.
  if (n > 2 && (data.matches(0, kLeMark, 2) || data.matches(0, kBeMark, 2))) return Utf16LeUpToZero(data.sub(2, n - 2));
  if (LooksLikeUtf8(data)) return Utf8ToWide(view(0));
  return AnsiToUtf8(view(0));
}

}  // namespace trovium
