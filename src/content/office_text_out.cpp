/*
 * Builds the readers' output text. Put encodes one character as UTF-8 and counts it against the
 * cap. PutUtf8 and PutAscii feed strings through Put one character at a time and stop with false
 * at the first refusal. DecodeUtf8 accepts only well-formed sequences, and each byte it refuses
 * goes through Cp1252Char instead.
 */
#include "content/office_text_out.h"

namespace trovium {
namespace {

// Put has already replaced surrogates and values past U+10FFFF, so at most four bytes are written;
// for example U+20AC gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Length of the valid UTF-8 sequence at text[i] and its character, or 0.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& c) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t b0 = b(i);
  size_t n = 0;
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  // C0 and C1 are refused as leads because they could only start overlong two-byte forms, and F5
  // and above because they would exceed U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    c = b0 & 0x07;
  } else {
    return 0;
  }
  // A sequence cut by the end of the text counts as invalid, so PutUtf8 takes its lead byte alone
  // as one Windows-1252 character.
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

bool OfficeTextOut::Put(char32_t c) {
  if (chars_ >= max_chars_) return false;
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  AppendUtf8(text_, c);
  ++chars_;
  return true;
}

bool OfficeTextOut::PutUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const size_t n = DecodeUtf8(text, i, c);
    if (n == 0) {
      c = Cp1252Char(static_cast<uint8_t>(text[i]));
      i += 1;
    } else {
      i += n;
    }
    if (!Put(c)) return false;
  }
  return true;
}

bool OfficeTextOut::PutAscii(std::string_view text) {
  for (const char ch : text) {
    if (!Put(static_cast<unsigned char>(ch))) return false;
  }
  return true;
}

char32_t Cp1252Char(uint8_t b) {
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  if (b >= 0x80 && b < 0xA0) return kHigh[b - 0x80];
  return b;
}

std::string NameToUtf8(std::string_view bytes) {
  // Each input byte yields at most one character, so a cap equal to the byte count is never
  // reached and PutUtf8's result can be ignored.
  OfficeTextOut out(bytes.size());
  out.PutUtf8(bytes);
  return out.take();
}

}  // namespace trovium
