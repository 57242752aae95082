#pragma once
// The text the office readers build: UTF-8, capped at a number of characters
// so that the preview stays responsive whatever the document claims.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trovium {

constexpr size_t kOfficeTextMaxChars = 0x10000;

class OfficeTextOut {
 public:
  explicit OfficeTextOut(size_t max_chars = kOfficeTextMaxChars) : max_chars_(max_chars) {}

  // False once the cap is reached (the character is then dropped).
  bool Put(char32_t c);
  // Appends UTF-8 text, each invalid byte read as one Latin-1 character.
  bool PutUtf8(std::string_view text);
  bool PutAscii(std::string_view text);
  bool full() const { return chars_ >= max_chars_; }
  size_t chars() const { return chars_; }
  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  size_t chars_ = 0;
  size_t max_chars_;
};

// The character of one byte of 8-bit text written by the office programs
// (Windows-1252: Latin-1 with printable characters in 0x80..0x9F).
char32_t Cp1252Char(uint8_t b);

// Byte strings from archives (entry names): kept when they are valid UTF-8,
// else read as Windows-1252.
std::string NameToUtf8(std::string_view bytes);

}  // namespace trovium
