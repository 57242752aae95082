/*
 * Copies text byte by byte, replacing C0 controls, DEL and each two-byte UTF-8 C1 sequence with
 * one '^'. "a\nb" becomes "a^b".
 */
#include "terminal_text.h"

namespace trovium::cli {

std::string TerminalSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) {
      out += '^';
    } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += '^';  // U+0080..U+009F, CSI among them
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace trovium::cli
