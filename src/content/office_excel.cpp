// Excel 97 and later binary workbooks (BIFF8): sheet names and the shared
// strings that cells use, in record order.

#include <algorithm>
#include <vector>

#include "content/office_readers.h"
#include "content/office_text_out.h"
#include "content/ole2_file.h"

namespace trovium {
namespace {

constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kSheetName = 0x0085;
constexpr uint16_t kSharedStrings = 0x00FC;
constexpr uint16_t kSharedStringCell = 0x00FD;
constexpr uint16_t kGlobalsKind = 5;
constexpr uint16_t kWorksheetKind = 16;

// Characters of a BIFF8 string: UTF-16, or the low bytes of UTF-16 when the
// flag's bit 0 is clear.
bool ReadChars(ByteView data, size_t at, size_t count, bool wide, std::u16string& out) {
  if (!data.has(at, wide ? count * 2 : count)) return false;
  for (size_t k = 0; k < count; ++k) out += wide ? static_cast<char16_t>(data.le16_or0(at + 2 * k)) : data.data()[at + k];
  return true;
}

// The strings of a shared string table record, as many as lie wholly in it
// (strings that run on into the next record are cut where the record ends).
std::vector<std::u16string> SharedStrings(ByteView data) {
  std::vector<std::u16string> strings;
  const uint32_t count = data.le32_or0(4);
  size_t at = 8;
  while (strings.size() < count) {
    uint16_t chars = 0;
    uint8_t flags = 0;
    if (!data.le16(at, chars) || !data.u8(at + 2, flags)) break;
    at += 3;
    uint16_t runs = 0;
    uint32_t extension = 0;
    if ((flags & 8) && !data.le16(at, runs)) break;
    if (flags & 8) at += 2;
    if ((flags & 4) && !data.le32(at, extension)) break;
    if (flags & 4) at += 4;
    const bool wide = flags & 1;
    const size_t stored = wide ? chars * size_t{2} : chars;
    std::u16string s;
    const size_t taken = std::min<size_t>(chars, wide ? 512 : 1024);
    if (!data.has(at, stored)) {
      // Cut by the record's end: keep what is here and stop.
      const size_t here = (data.size() - at) / (wide ? 2 : 1);
      ReadChars(data, at, std::min(here, taken), wide, s);
      strings.push_back(std::move(s));
      break;
    }
    ReadChars(data, at, taken, wide, s);
    strings.push_back(std::move(s));
    at += stored + size_t{runs} * 4 + extension;
  }
  return strings;
}

class Joiner {
 public:
  void Add(const std::u16string& s) {
    if (items_++) out_.PutAscii(" | ");
    for (const char16_t c : s) {
      if (!out_.Put(c)) return;
    }
  }
  std::string take() { return out_.take(); }

 private:
  OfficeTextOut out_;
  size_t items_ = 0;
};

}  // namespace

std::optional<std::string> ExcelBinaryText(ByteView bytes) {
  if (bytes.size() < 1024) return std::nullopt;
  Ole2File file;
  Ole2Stream entry;
  std::vector<uint8_t> stream_bytes;
  if (!file.Open(bytes) || !file.Find(u"Workbook", entry) || !file.Read(entry, stream_bytes)) return std::nullopt;
  const ByteView stream(stream_bytes.data(), stream_bytes.size());

  Joiner text;
  std::vector<std::u16string> strings;
  size_t at = 0;
  // Every record moves the walk on by at least its 4-byte header.
  while (stream.has(at, 4)) {
    const uint16_t type = stream.le16_or0(at);
    const uint16_t length = stream.le16_or0(at + 2);
    if (!stream.has(at + 4, length)) break;
    if (type != kBof) {
      at += 4 + size_t{length};
      continue;
    }
    const uint16_t kind = stream.sub(at + 4, length).le16_or0(2);
    const bool wanted = kind == kGlobalsKind || kind == kWorksheetKind;
    at += 4 + size_t{length};
    bool ended = false;
    while (stream.has(at, 4)) {
      const uint16_t t = stream.le16_or0(at);
      const uint16_t n = stream.le16_or0(at + 2);
      const ByteView data = stream.sub(at + 4, n);
      if (data.size() != n) break;
      at += 4 + size_t{n};
      if (t == kEof) {
        ended = true;
        break;
      }
      if (!wanted) continue;
      if (t == kSheetName) {
        uint8_t chars = 0, flags = 0;
        std::u16string name;
        if (data.u8(6, chars) && data.u8(7, flags) && ReadChars(data, 8, chars, flags & 1, name)) text.Add(name);
      } else if (t == kSharedStrings) {
        strings = SharedStrings(data);
      } else if (t == kSharedStringCell) {
        uint32_t index = 0;
        // A cell naming a string that is not in the table is skipped.
        if (data.le32(6, index) && index < strings.size()) text.Add(strings[index]);
      }
    }
    if (!ended) break;
  }
  return text.take();
}

}  // namespace trovium
