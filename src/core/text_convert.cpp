/*
 * Converts UTF-16, CP936 and raw UTF-8 text into well-formed UTF-8, and compares or case-folds
 * names. NextCodePoint and AppendUtf8 are the shared decoder and encoder; every converter here
 * that works by code point writes through AppendUtf8. CP936 goes through iconv, with one
 * descriptor per thread and an ASCII-only fallback when no descriptor can be opened.
 * CompareNoCase, ContainsNoCase and ToLowerAscii fold only ASCII letters, while FoldNameCase uses
 * the C.UTF-8 locale's upper-case mapping.
 */
#include "core/text_convert.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <vector>

namespace trovium {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Locale-free: only 'A'..'Z' change, so the bytes of multibyte UTF-8 or CP936 text pass through
// untouched.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view UpToNul(std::string_view bytes) {
  size_t nul = bytes.find('\0');
  return nul == std::string_view::npos ? bytes : bytes.substr(0, nul);
}

// One converter per thread: iconv descriptors keep shift state and are not
// safe to share.
class Cp936Converter {
 public:
  // iconv_open returns (iconv_t)-1 when it cannot open the conversion; Convert then uses its
  // ASCII-only fallback.
  Cp936Converter() : cd_(::iconv_open("UTF-8", "CP936")) {}
  ~Cp936Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd_);
  }
  Cp936Converter(const Cp936Converter&) = delete;
  Cp936Converter& operator=(const Cp936Converter&) = delete;

  std::string Convert(std::string_view in) {
    std::string out;
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      // No converter installed: keep ASCII, mark the rest.
      for (char c : in) {
        if (static_cast<unsigned char>(c) < 0x80) out += c;
        else AppendUtf8(out, kReplacement);
      }
      return out;
    }
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    // Output is produced in 256-byte pieces. E2BIG only means the piece filled up; src and
    // src_left already point past what was converted, so the loop goes on with a fresh piece.
    char buf[256];
    while (src_left > 0) {
      char* dst = buf;
      size_t dst_left = sizeof(buf);
      size_t r = ::iconv(cd_, &src, &src_left, &dst, &dst_left);
      // errno is saved at once because the append below may change it.
      int err = errno;
      out.append(buf, static_cast<size_t>(dst - buf));
      if (r != static_cast<size_t>(-1)) continue;
      if (err == E2BIG) continue;
      // EILSEQ or a sequence cut off at the end: skip one byte.
      AppendUtf8(out, kReplacement);
      // Skipping a single byte lets a bad trail byte be retried as the lead of the next sequence.
      // The state is then reset before going on.
      ++src;
      --src_left;
      ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

// Chooses the sequence length by lead byte: 0xC2..0xDF take one continuation byte, 0xE0..0xEF two,
// and 0xF0..0xF4 three. 0x80..0xC1 and 0xF5..0xFF are rejected at once. Every failure advances pos
// by exactly one byte, so a caller's loop always moves forward and picks up again at the next
// byte.
bool NextCodePoint(std::string_view text, size_t& pos, char32_t& cp) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  size_t extra = 0;
  char32_t value = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    cp = lead;
    pos += 1;
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, value = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, value = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, value = lead & 0x07, min = 0x10000;
  } else {
    cp = kReplacement;
    pos += 1;
    return false;
  }
  // text.size() - pos counts the lead byte too, so "<= extra" means too few bytes remain. Example:
  // E4 B8 at the end gives 2, which is not more than extra 2.
  if (text.size() - pos <= extra) {
    cp = kReplacement;
    pos += 1;
    return false;
  }
  for (size_t i = 1; i <= extra; ++i) {
    unsigned char c = byte(pos + i);
    if ((c & 0xC0) != 0x80) {
      cp = kReplacement;
      pos += 1;
      return false;
    }
    // Example for E4 B8 AD: value starts at 4, becomes 0x138, then 0x4E2D. That is at least 0x800,
    // so it is accepted and pos moves by 3.
    value = (value << 6) | (c & 0x3F);
  }
  // min rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates and anything from
  // F4 90 onward, which is past U+10FFFF, are rejected here too.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    cp = kReplacement;
    pos += 1;
    return false;
  }
  cp = value;
  pos += extra + 1;
  return true;
}

// Example: U+00E9 is below 0x800, so it becomes 0xC3 (0xC0 | 3) followed by 0xA9 (0x80 | 0x29).
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Re-encodes each decoded code point. Valid input comes out byte for byte, and each bad byte
// becomes EF BF BD.
std::string Utf8ToWide(std::string_view bytes) {
  bytes = UpToNul(bytes);
  std::string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t cp = 0;
    NextCodePoint(bytes, pos, cp);
    AppendUtf8(out, cp);
  }
  return out;
}

// thread_local gives each thread its own descriptor, opened on first use and closed when the
// thread exits.
std::string AnsiToUtf8(std::string_view bytes) {
  thread_local Cp936Converter converter;
  return converter.Convert(UpToNul(bytes));
}

// Joins a high surrogate only with a low one right after it. D83D DE00 gives 0x10000 + (0x3D <<
// 10) + 0x200 = 0x1F600. A low surrogate first, or a high one in the last unit, stays unpaired.
std::string Utf16ToUtf8(const uint16_t* units, size_t count) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, u);  // a lone surrogate comes out as U+FFFD
  }
  return out;
}

std::string Utf16LeToUtf8(ByteView bytes) {
  std::vector<uint16_t> units(bytes.size() / 2);
  for (size_t i = 0; i < units.size(); ++i) units[i] = bytes.le16_or0(2 * i);
  return Utf16ToUtf8(units.data(), units.size());
}

// Stops after count bytes, or where both sides read NUL. Example: count 3, "AB" against "abc": the
// first two bytes match, then NUL is below 'c', so the result is -1.
int CompareNoCase(size_t count, std::string_view a, std::string_view b) {
  for (size_t i = 0; i < count; ++i) {
    unsigned char ca = static_cast<unsigned char>(i < a.size() ? LowerAscii(a[i]) : '\0');
    unsigned char cb = static_cast<unsigned char>(i < b.size() ? LowerAscii(b[i]) : '\0');
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

// Tries every start position. An empty part matches at start 0, even in an empty text.
bool ContainsNoCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (size_t at = 0; at + part.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < part.size() && LowerAscii(text[at + i]) == LowerAscii(part[i])) ++i;
    if (i == part.size()) return true;
  }
  return false;
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// Upper-cases ASCII letters without the locale and sends every other code point through
// towupper_l. If newlocale failed, non-ASCII code points pass unchanged.
std::string FoldNameCase(std::string_view text) {
  // The C.UTF-8 locale carries the whole Unicode case table; made once and
  // never changed, it is safe on every thread.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t cp = 0;
    NextCodePoint(text, pos, cp);
    if (cp < 0x80) cp = (cp >= 'a' && cp <= 'z') ? cp - 'a' + 'A' : cp;
    else if (utf8) cp = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8));
    AppendUtf8(out, cp);
  }
  return out;
}

// Examples: "Photo.JPG" gives "jpg", ".bashrc" gives nothing because its only dot is first, and
// "a." gives an empty string.
std::optional<std::string> FileExtension(std::string_view name) {
  if (name.size() <= 1) return std::nullopt;
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return ToLowerAscii(name.substr(dot + 1));
}

}  // namespace trovium
