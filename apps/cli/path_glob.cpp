/*
 * Compiles a path glob into a list of tokens and matches it against a path with a dynamic
 * programme over tokens and path positions. Both pattern and path go through DecodeGlobText, so
 * every token and every comparison works on whole code points or on marked bad bytes. Under
 * ignore-case, FoldCase is applied to literal tokens and class members at compile time and to
 * every path character at match time, so only folded values ever meet. PathGlobMatches reads
 * nothing but the PathGlob that CompilePathGlob returns.
 */
#include "path_glob.h"

#include <algorithm>

namespace trovium::cli {
namespace {

// Adding a bad byte to this gives 0x110000..0x1100FF, which no decoded code point reaches. A bad
// byte therefore equals only the same bad byte, and FoldCase leaves it as it is.
constexpr uint32_t kBadByteBase = 0x110000;  // above every code point
// FoldedRanges folds class members one by one only up to this value; the part of a range above it
// is kept as a range.
constexpr uint32_t kLastFolded = 0x52F;      // FoldCase changes nothing above this
constexpr uint32_t kSlash = '/';

bool Continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Case fold of Latin Extended-A: pairs of capital and small letter, the
// capital even in some runs and odd in others.
uint32_t FoldLatinExtendedA(uint32_t ch) {
  if (ch == 0x178) return 0xFF;   // Y with diaeresis: its small letter is in Latin-1
  if (ch == 0x17F) return 's';    // long s
  // In these runs capitals are even, so 0x100 folds to 0x101; in the odd runs below, 0x139 folds
  // to 0x13A.
  const bool even_capitals = (ch >= 0x100 && ch <= 0x12F) || (ch >= 0x132 && ch <= 0x137) ||
                             (ch >= 0x14A && ch <= 0x177);
  const bool odd_capitals = (ch >= 0x139 && ch <= 0x148) || (ch >= 0x179 && ch <= 0x17E);
  if (even_capitals && ch % 2 == 0) return ch + 1;
  if (odd_capitals && ch % 2 == 1) return ch + 1;
  return ch;  // small letters, and those without a simple fold (dotted I, kra, n preceded by apostrophe)
}

uint32_t FoldGreek(uint32_t ch) {
  // These capitals sit 32 below their small letters, so 0x391 gives 0x3B1; 0x3A2 is left as it is.
  if (ch >= 0x391 && ch <= 0x3AB && ch != 0x3A2) return ch + 32;
  // Here capitals are even: 0x3D8 gives 0x3D9, and odd values stay.
  if (ch >= 0x3D8 && ch <= 0x3EF) return ch % 2 == 0 ? ch + 1 : ch;
  // These move 37 up: 0x388 gives 0x3AD.
  if (ch >= 0x388 && ch <= 0x38A) return ch + 37;
  switch (ch) {
    case 0x370: case 0x372: case 0x376: case 0x3F7: case 0x3FA: return ch + 1;
    case 0x37F: return 0x3F3;
    case 0x386: return 0x3AC;
    case 0x38C: return 0x3CC;
    case 0x38E: return 0x3CD;
    case 0x38F: return 0x3CE;
    case 0x3C2: return 0x3C3;  // final sigma
    case 0x3CF: return 0x3D7;
    case 0x3D0: return 0x3B2;  // symbol forms of beta, theta, phi, pi, kappa, rho, epsilon
    case 0x3D1: return 0x3B8;
    case 0x3D5: return 0x3C6;
    case 0x3D6: return 0x3C0;
    case 0x3F0: return 0x3BA;
    case 0x3F1: return 0x3C1;
    case 0x3F4: return 0x3B8;
    case 0x3F5: return 0x3B5;
    case 0x3F9: return 0x3F2;
    case 0x3FD: case 0x3FE: case 0x3FF: return ch - 0x3FD + 0x37B;
    default: return ch;
  }
}

uint32_t FoldCyrillic(uint32_t ch) {
  // FoldCase sends only 0x400..0x52F here, so these two tests are ranges. 0x400..0x40F move 80 up
  // (0x400 gives 0x450), and 0x410..0x42F move 32 up (0x410 gives 0x430).
  if (ch <= 0x40F) return ch + 80;
  if (ch <= 0x42F) return ch + 32;
  if (ch == 0x4C0) return 0x4CF;
  // In this run capitals are odd: 0x4C1 gives 0x4C2.
  if (ch >= 0x4C1 && ch <= 0x4CE) return ch % 2 == 1 ? ch + 1 : ch;
  const bool even_capitals = (ch >= 0x460 && ch <= 0x481) || (ch >= 0x48A && ch <= 0x4BF) ||
                             (ch >= 0x4D0 && ch <= 0x52F);
  return even_capitals && ch % 2 == 0 ? ch + 1 : ch;
}

// A class as it is matched: under ignore-case each of its characters up to
// kLastFolded stands for its fold, so that the class takes every case of it.
std::vector<GlobRange> FoldedRanges(const std::vector<GlobRange>& ranges) {
  std::vector<GlobRange> out;
  for (const GlobRange& r : ranges) {
    // A range written backwards, such as "[z-a]", adds nothing, so on its own it matches no
    // character.
    if (r.low > r.high) continue;
    if (r.high > kLastFolded) out.push_back({std::max(r.low, kLastFolded + 1), r.high});
    // Each character is folded on its own because its fold can lie far from it, as with 0xB5 and
    // 0x3BC. So "[A-C]" gives 'a', 'b' and 'c'.
    for (uint32_t ch = r.low; ch <= std::min(r.high, kLastFolded); ++ch) {
      const uint32_t f = FoldCase(ch);
      out.push_back({f, f});
    }
  }
  // Sorting by low and then merging overlapping or adjacent ranges turns 'a', 'b' and 'c' into the
  // single range 0x61..0x63.
  std::sort(out.begin(), out.end(), [](const GlobRange& a, const GlobRange& b) { return a.low < b.low; });
  std::vector<GlobRange> merged;
  for (const GlobRange& r : out) {
    if (!merged.empty() && r.low <= merged.back().high + 1) merged.back().high = std::max(merged.back().high, r.high);
    else merged.push_back(r);
  }
  return merged;
}

bool InClass(const GlobToken& t, uint32_t ch) {
  // '/' is never in a class, negated or not, so "[!a]" cannot cross into another component.
  if (ch == kSlash) return false;
  const bool in = std::any_of(t.ranges.begin(), t.ranges.end(),
                              [ch](const GlobRange& r) { return ch >= r.low && ch <= r.high; });
  // With negated set, a character inside a range gives false and one outside gives true.
  return in != t.negated;
}

// Parses "[...]" starting at chars[at] == '['. Returns the index after the
// closing ']', or 0 when the class is not terminated.
size_t ParseClass(const std::vector<uint32_t>& chars, size_t at, GlobToken& out) {
  size_t i = at + 1;
  out = GlobToken{};
  out.kind = GlobTokenKind::kClass;
  if (i < chars.size() && (chars[i] == '!' || chars[i] == '^')) {
    out.negated = true;
    ++i;
  }
  // first lets a ']' right after '[' or after the negation mark be a member. "[]a]" holds ']' and
  // 'a' and returns at+4.
  bool first = true;
  while (i < chars.size()) {
    uint32_t low = chars[i];
    if (low == ']' && !first) return i + 1;
    first = false;
    // A backslash takes the next character as it is; a backslash at the very end of the text stays
    // a backslash.
    if (low == '\\' && i + 1 < chars.size()) low = chars[++i];
    uint32_t high = low;
    // A '-' followed by ']' starts no range, so "[a-]" holds 'a' and '-'.
    if (i + 2 < chars.size() && chars[i + 1] == '-' && chars[i + 2] != ']') {
      i += 2;
      high = chars[i];
      if (high == '\\' && i + 1 < chars.size()) high = chars[++i];
    }
    out.ranges.push_back({low, high});
    ++i;
  }
  // The text ran out without a ']'. out still holds the ranges read so far, so the caller must
  // reset it.
  return 0;
}

}  // namespace

std::vector<uint32_t> DecodeGlobText(std::string_view text) {
  std::vector<uint32_t> out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t b = s[i];
    size_t len = 0;
    uint32_t ch = 0;
    // For some lead bytes the allowed second byte is narrowed to reject overlong forms, surrogates
    // and values above 0x10FFFF. E0 80 80 fails because 0x80 is below 0xA0.
    uint8_t second_low = 0x80, second_high = 0xBF;
    // Lead bytes 0x80..0xC1 and 0xF5..0xFF leave len at 0 and so become bad bytes.
    if (b < 0x80) {
      len = 1;
      ch = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      ch = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      ch = b & 0x0F;
      if (b == 0xE0) second_low = 0xA0;   // no overlong forms
      if (b == 0xED) second_high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      ch = b & 0x07;
      if (b == 0xF0) second_low = 0x90;
      if (b == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
    }
    // A sequence cut short by the end of the text is invalid.
    bool valid = len != 0 && i + len <= n;
    if (valid && len > 1) valid = s[i + 1] >= second_low && s[i + 1] <= second_high;
    for (size_t k = 1; valid && k < len; ++k) {
      valid = Continuation(s[i + k]);
      ch = (ch << 6) | (s[i + k] & 0x3F);
    }
    // On any failure only the lead byte is taken, as a bad byte, and decoding restarts at the next
    // byte. A truncated E2 82 therefore gives two bad bytes, 0x1100E2 and 0x110082.
    if (!valid) {
      out.push_back(kBadByteBase + b);
      ++i;
    } else {
      out.push_back(ch);
      i += len;
    }
  }
  return out;
}

uint32_t FoldCase(uint32_t ch) {
  if (ch < 0x80) return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch;
  if (ch < 0x100) {
    if (ch == 0xB5) return 0x3BC;  // micro sign: Greek mu
    // Only 0xC0..0xDE other than 0xD7 move 32 up, so 0xC9 gives 0xE9, while 0xDF and 0xFF stay as
    // they are.
    return ch >= 0xC0 && ch <= 0xDE && ch != 0xD7 ? ch + 32 : ch;
  }
  // Each block's helper relies on this range check and assumes its input lies within it.
  if (ch < 0x180) return FoldLatinExtendedA(ch);
  if (ch >= 0x370 && ch < 0x400) return FoldGreek(ch);
  if (ch >= 0x400 && ch <= kLastFolded) return FoldCyrillic(ch);
  return ch;
}

PathGlob CompilePathGlob(std::string_view pattern, bool ignore_case) {
  PathGlob glob;
  glob.ignore_case = ignore_case;
  // Any number of leading slashes anchors the pattern. They are removed, and so are trailing ones,
  // so "//DCIM/" compiles as an anchored "DCIM".
  glob.anchored = !pattern.empty() && pattern.front() == '/';
  while (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
  while (!pattern.empty() && pattern.back() == '/') pattern.remove_suffix(1);
  // An empty pattern, like one made only of slashes, matches every path.
  if (pattern.empty()) {
    glob.everything = true;
    return glob;
  }
  const std::vector<uint32_t> chars = DecodeGlobText(pattern);
  const size_t n = chars.size();
  size_t i = 0;
  while (i < n) {
    const bool component_start = i == 0 || chars[i - 1] == kSlash;
    GlobToken t;
    const uint32_t c = chars[i];
    if (c == '*') {
      size_t run = 0;
      while (i < n && chars[i] == '*') ++run, ++i;
      // A run of three or more stars counts the same as "**".
      t.kind = run == 1 ? GlobTokenKind::kStar : GlobTokenKind::kDoubleStar;
      if (run > 1 && component_start && i < n && chars[i] == kSlash) {
        t.kind = GlobTokenKind::kAnyFolders;
        ++i;  // the '/' belongs to it
      }
    } else if (c == '?') {
      t.kind = GlobTokenKind::kAnyChar;
      ++i;
    } else if (const size_t after = c == '[' ? ParseClass(chars, i, t) : 0; after != 0) {
      // The class is folded here, once, because the path side is folded at match time.
      if (ignore_case) t.ranges = FoldedRanges(t.ranges);
      i = after;
    } else {
      // An unterminated '[' lands here too, as itself.
      t = GlobToken{};
      uint32_t literal = c;
      // A trailing backslash stays a literal '\'.
      if (c == '\\' && i + 1 < n) literal = chars[++i];
      ++i;
      t.kind = GlobTokenKind::kChar;
      // The literal is folded so that it can equal the folded path character.
      t.ch = ignore_case ? FoldCase(literal) : literal;
    }
    glob.tokens.push_back(std::move(t));
  }
  return glob;
}

bool PathGlobMatches(const PathGlob& glob, std::string_view path) {
  if (glob.everything) return true;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // Leading slashes are already dropped; trailing ones are kept and must be matched, although the
  // pattern has none.
  std::vector<uint32_t> p = DecodeGlobText(path);
  if (glob.ignore_case)
    for (uint32_t& ch : p) ch = FoldCase(ch);
  const size_t n = p.size();
  // cur[j]: the tokens so far match p[start, j) for some allowed start.
  std::vector<uint8_t> cur(n + 1, 0), next(n + 1, 0);
  // Starting positions are 0 and, when unanchored, every position just after a '/'. For
  // "x/DCIM/a.jpg" cur is set at 0, 2 and 7.
  for (size_t j = 0; j <= n; ++j) cur[j] = j == 0 || (!glob.anchored && p[j - 1] == kSlash);
  for (const GlobToken& t : glob.tokens) {
    bool any = false;
    switch (t.kind) {
      case GlobTokenKind::kChar:
      case GlobTokenKind::kAnyChar:
      case GlobTokenKind::kClass:
        // A one-character token consumes exactly one path character, so nothing can end at
        // position 0.
        next[0] = 0;
        for (size_t j = 0; j < n; ++j) {
          bool one = cur[j] != 0;
          if (one) {
            one = t.kind == GlobTokenKind::kChar      ? p[j] == t.ch
                  : t.kind == GlobTokenKind::kAnyChar ? p[j] != kSlash
                                                      : InClass(t, p[j]);
          }
          next[j + 1] = one;
        }
        break;
      case GlobTokenKind::kStar:
        next[0] = cur[0];
        // A star extends each reached position over any number of non-'/' characters, including
        // none.
        for (size_t j = 1; j <= n; ++j) next[j] = cur[j] || (next[j - 1] && p[j - 1] != kSlash);
        break;
      case GlobTokenKind::kDoubleStar:
        next[0] = cur[0];
        // "**" extends each reached position over any characters.
        for (size_t j = 1; j <= n; ++j) next[j] = cur[j] || next[j - 1];
        break;
      case GlobTokenKind::kAnyFolders: {
        // Nothing, or any text ending in '/' after a place the tokens so far reached.
        bool reached = cur[0] != 0;
        next[0] = cur[0];
        for (size_t j = 1; j <= n; ++j) {
          next[j] = cur[j] || (p[j - 1] == kSlash && reached);
          reached = reached || cur[j];
        }
        break;
      }
    }
    // When no position is reached, no later token can reach one, so matching stops early.
    for (size_t j = 0; j <= n && !any; ++j) any = next[j] != 0;
    if (!any) return false;
    cur.swap(next);
  }
  // The whole path must be consumed: "DCIM" matches "x/DCIM" but not "DCIM/a".
  return cur[n] != 0;
}

// An empty list matches nothing; the search stops at the first glob that matches.
bool AnyPathGlobMatches(const std::vector<PathGlob>& globs, std::string_view path) {
  return std::any_of(globs.begin(), globs.end(), [path](const PathGlob& g) { return PathGlobMatches(g, path); });
}

}  // namespace trovium::cli
