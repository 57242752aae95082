// The --path globs: one table of pattern, path and answer over every rule,
// case folding beyond ASCII, broken UTF-8, and a pattern that would take
// exponential time in a backtracking matcher.

#include "cli/path_glob.h"

#include <gtest/gtest.h>

#include <string>

namespace trovium::cli {
namespace {

struct Case {
  const char* pattern;
  std::string path;  // as ls prints it, no leading '/'
  bool ignore_case;
  bool matches;
};

TEST(PathGlob, Table) {
  const Case cases[] = {
      // * stays inside one name; anchored and unanchored.
      {"*.jpg", "a.jpg", false, true},
      {"*.jpg", "DCIM/x/a.jpg", false, true},
      {"*.jpg", "a.jpeg", false, false},
      {"/*.jpg", "a.jpg", false, true},
      {"/*.jpg", "DCIM/a.jpg", false, false},
      {"DCIM/*.jpg", "DCIM/a.jpg", false, true},
      {"DCIM/*.jpg", "x/DCIM/a.jpg", false, true},
      {"DCIM/*.jpg", "xDCIM/a.jpg", false, false},  // tails start at a folder boundary
      {"DCIM/*.jpg", "DCIM/x/a.jpg", false, false},
      {"/DCIM/*.jpg", "x/DCIM/a.jpg", false, false},
      {"/DCIM", "DCIM", false, true},
      {"DCIM/", "DCIM", false, true},  // a trailing '/' is dropped
      {"/", "any/thing", false, true},
      {"a*", "ab/c", false, false},
      // ** crosses folders; "**/" also matches no folder.
      {"/DCIM/**/*.jpg", "DCIM/a.jpg", false, true},
      {"/DCIM/**/*.jpg", "DCIM/x/y/a.jpg", false, true},
      {"/DCIM/**/*.jpg", "DCIMa.jpg", false, false},
      {"/DCIM/**/*.jpg", "other/DCIM/a.jpg", false, false},
      {"/DCIM/**", "DCIM/x/y", false, true},
      {"/a**z", "a/b/z", false, true},
      {"/a**z", "a/b/y", false, false},
      {"**/b", "b", false, true},
      {"/x/**/y/**/z", "x/y/z", false, true},
      {"/x/**/y/**/z", "x/1/y/2/3/z", false, true},
      {"/x/**/y/**/z", "x/1/2/3/z", false, false},
      // ? is one character, a whole UTF-8 one, never '/'.
      {"/a?c", "abc", false, true},
      {"/a?c", "a/c", false, false},
      {"/a?c", "ac", false, false},
      {"/a?c", "a\xC3\xA4" "c", false, true},           // ä, two bytes
      {"/a?c", "a\xE4\xB8\xAD" "c", false, true},       // 中, three bytes
      {"/a?c", "a\xF0\x9F\x93\xB7" "c", false, true},   // 📷, four bytes
      {"/a??c", "a\xC3\xA4" "c", false, false},
      // Classes.
      {"/[abc].txt", "b.txt", false, true},
      {"/[abc].txt", "d.txt", false, false},
      {"/IMG_[0-9][0-9].jpg", "IMG_07.jpg", false, true},
      {"/IMG_[0-9][0-9].jpg", "IMG_7a.jpg", false, false},
      {"/[!a]*", "b", false, true},
      {"/[!a]*", "a", false, false},
      {"/[^a]*", "a", false, false},
      {"/[]x]", "]", false, true},
      {"/a[!x]b", "a/b", false, false},  // not even a negated class takes '/'
      {"/[\xC3\xA4\xC3\xB6]", "\xC3\xB6", false, true},  // [äö]
      {"/photo[1", "photo[1", false, true},  // unterminated: a literal '['
      {"/photo[1", "photo1", false, false},
      {"/a\\*b", "a*b", false, true},
      {"/a\\*b", "axb", false, false},
      // Case.
      {"*.JPG", "dcim/a.jpg", false, false},
      {"*.JPG", "dcim/a.jpg", true, true},
      {"/Dcim/IMG_[a-c].jpg", "DCIM/img_B.JPG", true, true},
      {"/[A-C]", "b", true, true},
      {"/\xC3\x84RGER", "\xC3\xA4rger", true, true},            // ÄRGER / ärger
      {"/\xC3\x84RGER", "\xC3\xA4rger", false, false},
      {"/\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", true,
       true},                                                     // ПРИВЕТ / привет
      {"/\xD0\x81", "\xD1\x91", true, true},                      // Ё / ё
      {"/\xCE\xA3\xCE\x97\xCE\xA3", "\xCF\x83\xCE\xB7\xCF\x82", true, true},  // ΣΗΣ / σης (final sigma)
      {"/\xC5\x81\xC3\x93" "D\xC5\xB9", "\xC5\x82\xC3\xB3" "d\xC5\xBA", true, true},  // ŁÓDŹ / łódź
      {"/[\xD0\x90-\xD0\xAF]", "\xD0\xB6", true, true},         // [А-Я] takes ж
      {"/[\xD0\x90-\xD0\xAF]", "\xD0\xB6", false, false},
      // Broken UTF-8: a bad byte is one character, equal only to itself.
      {"/a?b", "a\xFF" "b", false, true},
      {"/a?b", "a\xC3" "b", false, true},        // a lead byte without its continuation
      {"/a??b", "a\xE4\xB8" "b", false, true},   // a cut three-byte character: two bad bytes
      {"/a\xFF" "b", "a\xFF" "b", true, true},
      {"/a\xFF" "b", "a\xFE" "b", true, false},
      {"*", "\xC0\xAF", false, true},            // an overlong '/' is no folder boundary
      {"/x/*", "x\xC0\xAF" "y", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.path + (c.ignore_case ? " ignoring case" : ""));
    EXPECT_EQ(PathGlobMatches(CompilePathGlob(c.pattern, c.ignore_case), c.path), c.matches);
  }
}

TEST(PathGlob, ManyStarsOnALongNameTakeNoExponentialTime) {
  const std::string as(10000, 'a');
  EXPECT_FALSE(PathGlobMatches(CompilePathGlob("*a*a*a*a*a*a*a*b", false), as));
  EXPECT_TRUE(PathGlobMatches(CompilePathGlob("*a*a*a*a*a*a*a*b", false), as + "b"));
  EXPECT_FALSE(PathGlobMatches(CompilePathGlob("**a**a**a**a**a**a**a**b", true), as));
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "a/";
  EXPECT_FALSE(PathGlobMatches(CompilePathGlob("**/a/**/a/**/a/**/a/**/b", false), deep + "a"));
}

}  // namespace
}  // namespace trovium::cli
