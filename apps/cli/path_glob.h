#pragma once
// Globs on paths inside a volume, as `ls` prints them: names joined by '/',
// no leading '/' ("DCIM/100CANON/IMG_0001.JPG"). `ls --path` and
// `recover --path` select with them.
//
//   *       any run of characters except '/'
//   ?       one character except '/' (a whole UTF-8 character)
//   [abc]   one character of the class; [a-z] a range, [!a] or [^a] any
//           character but these; ']' first in the class is itself; an
//           unterminated '[' is a literal '['
//   **      any run of characters, '/' included; "**/" as a whole component
//           also matches no folder at all ("/DCIM/**/*.jpg" takes
//           "DCIM/a.jpg" and "DCIM/x/y/a.jpg")
//   \c      the character c itself
//
// A pattern starting with '/' is anchored at the volume's root; one without
// matches the whole path or any tail of it starting after a '/' ("*.jpg"
// matches a jpg at any depth, "DCIM/*.jpg" both "DCIM/a.jpg" and
// "x/DCIM/a.jpg"). A trailing '/' is dropped ("DCIM/" is "DCIM"); a pattern
// that is only '/' matches every path.
//
// Names are decoded as UTF-8; a byte that does not start a valid UTF-8
// sequence (FAT names may hold any bytes) counts as one character of its own,
// equal only to the same byte in the pattern.
//
// Ignoring case compares simple case folds (Unicode CaseFolding.txt, status C
// and S) of: ASCII letters, Latin-1 (U+00C0..U+00FE, and the micro sign as
// Greek mu), Latin Extended-A (U+0100..U+017F, long s as 's'), Greek and
// Coptic (U+0370..U+03FF, final sigma as sigma) and Cyrillic with its
// supplement (U+0400..U+052F). Every other character is compared as it is.
// Nothing depends on the process locale. A class takes every case of each
// character in it ("[a-z]" takes 'Q', "[А-Я]" takes 'ж').
//
// Matching is a dynamic programme over pattern tokens and path characters:
// time O(pattern x path) whatever the stars, memory O(path).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trovium::cli {

struct GlobRange {
  uint32_t low = 0;
  uint32_t high = 0;
};

enum class GlobTokenKind : uint8_t {
  kChar,        // one character, `ch`
  kAnyChar,     // ?
  kClass,       // [...]
  kStar,        // *
  kDoubleStar,  // ** within a component
  kAnyFolders,  // "**/" as a whole component: no folder or any folders
};

struct GlobToken {
  GlobTokenKind kind = GlobTokenKind::kChar;
  uint32_t ch = 0;                 // kChar: the character, folded when ignoring case
  bool negated = false;            // kClass: [!...]
  std::vector<GlobRange> ranges;   // kClass: its characters and ranges
};

struct PathGlob {
  std::vector<GlobToken> tokens;
  bool anchored = false;     // started with '/'
  bool ignore_case = false;
  bool everything = false;   // the pattern was only '/'
};

// Characters of UTF-8 text: code points, and 0x110000 + byte for a byte that
// starts no valid sequence. Always makes progress.
std::vector<uint32_t> DecodeGlobText(std::string_view text);

// The simple case fold of a code point (see the header comment for the
// letters folded); anything else is returned as it is.
uint32_t FoldCase(uint32_t ch);

PathGlob CompilePathGlob(std::string_view pattern, bool ignore_case);

// Whether `path` (a path inside the volume, as `ls` prints it; a leading '/'
// is ignored) matches the glob.
bool PathGlobMatches(const PathGlob& glob, std::string_view path);

// Whether `path` matches any of the globs.
bool AnyPathGlobMatches(const std::vector<PathGlob>& globs, std::string_view path);

}  // namespace trovium::cli
