// Word 97 and later binary documents: the body text from the piece table of
// the table stream, pieces in order, 8-bit or UTF-16.

#include <algorithm>
#include <vector>

#include "content/office_readers.h"
#include "content/office_text_out.h"
#include "content/ole2_file.h"

namespace trovium {
namespace {

constexpr size_t kMaxTextBytes = 0x20000;  // 65536 UTF-16 characters
constexpr uint32_t kPieceTablePosition = 418;
constexpr uint8_t kClxPieceTable = 2;
constexpr uint8_t kClxPropertyList = 1;

// Controls become spaces (tab, line feed and CR stay), CR CR becomes one CR,
// and each CR is followed by LF.
std::string CleanUp(const std::u16string& raw) {
  OfficeTextOut out;
  for (size_t i = 0; i < raw.size(); ++i) {
    char16_t c = raw[i];
    if (c < 32 && c != 9 && c != 10 && c != 13) c = u' ';
    if (c == 13) {
      if (i + 1 < raw.size() && raw[i + 1] == 13) ++i;
      out.Put(U'\r');
      out.Put(U'\n');
      continue;
    }
    // A surrogate pair is one character.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < raw.size() && raw[i + 1] >= 0xDC00 && raw[i + 1] < 0xE000) {
      out.Put(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (raw[i + 1] - 0xDC00));
      ++i;
      continue;
    }
    if (!out.Put(c)) break;
  }
  return out.take();
}

}  // namespace

std::optional<std::string> WordBinaryText(ByteView bytes) {
  if (bytes.size() < 1024) return std::nullopt;
  Ole2File file;
  if (!file.Open(bytes)) return std::nullopt;
  Ole2Stream word_entry, table_entry;
  if (!file.Find(u"WordDocument", word_entry)) return std::nullopt;
  if (!file.Find(u"1Table", table_entry) && !file.Find(u"0Table", table_entry)) return std::nullopt;
  std::vector<uint8_t> word_bytes, table_bytes;
  if (!file.Read(word_entry, word_bytes) || !file.Read(table_entry, table_bytes)) return std::nullopt;
  const ByteView word(word_bytes.data(), word_bytes.size());
  const ByteView table(table_bytes.data(), table_bytes.size());

  uint32_t at = 0;
  if (!word.le32(kPieceTablePosition, at)) return std::nullopt;
  // Property lists may come before the piece table; each names its length.
  size_t pos = at;
  for (;;) {
    uint8_t kind = 0;
    if (!table.u8(pos, kind)) return std::nullopt;
    if (kind == kClxPieceTable) break;
    uint16_t length = 0;
    if (kind != kClxPropertyList || !table.le16(pos + 1, length)) return std::nullopt;
    pos += 3 + static_cast<size_t>(length);
  }
  uint32_t length = 0;
  if (!table.le32(pos + 1, length) || length < 4 || !table.has(pos + 5, length)) return std::nullopt;
  const size_t pieces = (length - 4) / 12;
  const ByteView plc = table.sub(pos + 5, length);
  const size_t descriptors = (pieces + 1) * 4;

  std::u16string raw;
  for (size_t i = 0; i < pieces && raw.size() * 2 < kMaxTextBytes; ++i) {
    const uint32_t cp_from = plc.le32_or0(4 * i), cp_to = plc.le32_or0(4 * (i + 1));
    if (cp_to < cp_from) break;
    uint32_t fc = 0;
    if (!plc.le32(descriptors + 8 * i + 2, fc)) break;
    const size_t count = std::min<size_t>(cp_to - cp_from, kMaxTextBytes / 2 - raw.size());
    if (fc & 0x40000000u) {
      const size_t from = (fc & 0x3FFFFFFFu) / 2;
      if (!word.has(from, count)) break;
      for (size_t k = 0; k < count; ++k) raw += static_cast<char16_t>(Cp1252Char(word.data()[from + k]));
    } else {
      if (!word.has(fc, count * 2)) break;
      for (size_t k = 0; k < count; ++k) raw += static_cast<char16_t>(word.le16_or0(fc + 2 * k));
    }
  }
  return CleanUp(raw);
}

}  // namespace trovium
