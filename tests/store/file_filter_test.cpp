/*
 * Checks the file filter against Reference, a plain restatement of its rules. A file passes when
 * its size in whole KiB lies in range. Its lower-cased name must contain any keyword or end with
 * any extension. Both of its times must lie in range, unless ctime is 0. The large test runs
 * ApplyFilter over random volumes and compares each file's kFlagFilterPass bit with Reference. It
 * also compares each directory's bit with Below's recursive answer. The other tests cover parsing
 * of the ';'-separated name text and the boundaries of the size, name and time tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "store/file_filter.h"
#include "store/random_store.h"
#include "store/volume_builder.h"

namespace trovium {
namespace {

// Lowers only ASCII A-Z; the UTF-8 bytes of names such as 照片 pass through unchanged, so those
// keywords match byte for byte.
std::string Lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// The filter's test written out plainly from its rules.
struct Reference {
  uint32_t min_kib, max_kib;
  PackedTime from, to;
  std::vector<std::string> ext, plain;  // lower case
  bool Passes(const FileRecord& r) const {
    // Bytes are floored to KiB: 2047 gives 1 and 2048 gives 2. The value stays 64-bit, so sizes
    // past 4 TiB compare above any 32-bit maximum.
    const uint64_t kib = r.size >> 10;
    if (kib < min_kib || kib > max_kib) return false;
    const std::string n = Lowered(r.name);
    // With no keywords and no extensions every name passes; otherwise any one match is enough.
    bool name = ext.empty() && plain.empty();
    for (const std::string& p : plain) name |= n.find(p) != std::string::npos;
    for (const std::string& e : ext) name |= n.size() >= e.size() && n.compare(n.size() - e.size(), e.size(), e) == 0;
    if (!name) return false;
    // A ctime of 0 marks a file without times, which skips the time test entirely; otherwise ctime
    // and mtime must both lie within [from, to].
    return r.ctime == 0 || (r.ctime >= from && r.ctime <= to && r.mtime >= from && r.mtime <= to);
  }
};

// Whether some file at or below `at` passes; each directory's answer kept in `dirs`.
bool Below(const VolumeRecord& v, uint32_t at, const Reference& ref, std::vector<int8_t>& dirs) {
  const FileRecord& r = v.files[at];
  // A file answers with its own test; a directory passes only through some file below it.
  if (!r.is_dir()) return ref.Passes(r);
  bool any = false;
  for (uint32_t c : r.children)
    if (c != kRootIndex && GetRecord(v, c)) any |= Below(v, c, ref, dirs);
  // Stored as 0 or 1; directories never reached stay at -1 and are not checked below.
  dirs[at] = any;
  return any;
}

TEST(FileFilter, AgreesWithThePlainRulesOnALargeStore) {
  std::vector<VolumeRecord> volumes;
  volumes.push_back(test::RandomVolume(90000, 7));
  volumes.push_back(test::RandomFoundVolume(10000, 8));
  const Reference refs[] = {
      {0, 0x8000000, 0x420000, UINT32_MAX, {".jpg"}, {"img"}},
      {1, 1000, PackTime(2000, 1, 1, 0, 0, 0), PackTime(2020, 12, 31, 23, 59, 59), {}, {}},
      {0, 1, 0x420000, UINT32_MAX, {".doc", ".png"}, {"照片"}},
      {4, UINT32_MAX, PackTime(1990, 6, 1, 0, 0, 0), PackTime(2039, 1, 1, 0, 0, 0), {}, {"a", "_q", "7"}},
  };
  // Each text must parse into the ref's lists above: "IMG" becomes "img", "*.DOC" becomes ".doc",
  // and the empty part in "a;;_Q;7" yields no keyword.
  const char* const texts[] = {"*.jpg;IMG", "", "*.DOC;*.png;照片", "a;;_Q;7"};
  for (size_t k = 0; k < std::size(refs); ++k) {
    SCOPED_TRACE(texts[k]);
    const Reference& ref = refs[k];
    FileFilter f;
    SetSizeRangeKib(f, ref.min_kib, ref.max_kib);
    // Both time ranges get the same bounds because Reference keeps a single from/to pair.
    f.ctime_from = f.mtime_from = ref.from;
    f.ctime_to = f.mtime_to = ref.to;
    ASSERT_EQ(SetNameKeywords(f, texts[k]), NameTextError::kNone);
    for (VolumeRecord& v : volumes) {
      const bool root = ApplyFilter(v, f);
      std::vector<int8_t> dirs(v.file_count, -1);
      EXPECT_EQ(root, Below(v, kRootIndex, ref, dirs));
      size_t passed = 0, carved_passed = 0, carved = 0;
      for (uint32_t i = 0; i < v.file_count; ++i) {
        const FileRecord* r = GetRecord(v, i);
        if (!r) continue;
        const bool bit = r->flags & kFlagFilterPass;
        if (r->is_dir()) {
          // Only directories that Below visited (not -1) are compared.
          if (dirs[i] >= 0) {
            EXPECT_EQ(bit, dirs[i] == 1) << r->name;
          }
        } else {
          ASSERT_EQ(bit, ref.Passes(*r)) << r->name << " " << r->size;
          passed += bit;
          // Counts every carved (timeless) file and, separately, those that passed.
          if (r->ctime == 0) carved += 1, carved_passed += bit;
        }
      }
      EXPECT_GT(passed, 0u);
      // Files without times are held to the name test.
      if (!ref.plain.empty() || !ref.ext.empty()) {
        // Found-volume names end in .jpg or .doc, so a name rule must reject some carved files
        // even though they skip the time test.
        EXPECT_LT(carved_passed, carved);
      }
    }
  }
}

TEST(FileFilter, NameText) {
  struct Case {
    const char* text;
    NameTextError error;
    std::vector<std::string> ext, plain;
  };
  // "x;*.tar;*." is accepted, keeping "*." as a plain keyword, while ".jpg", "*jpg" and "abc*" are
  // refused as malformed wildcards.
  const Case cases[] = {
      {"*.jpg;IMG", NameTextError::kNone, {".jpg"}, {"img"}},
      {"a.b", NameTextError::kWildcard, {}, {}},
      {"*jpg", NameTextError::kWildcard, {}, {}},
      {"abc*", NameTextError::kWildcard, {}, {}},
      {".jpg", NameTextError::kWildcard, {}, {}},
      {"a|b", NameTextError::kBar, {}, {}},
      {"x;*.tar;*.", NameTextError::kNone, {".tar"}, {"x", "*."}},
  };
  for (const Case& c : cases) {
    FileFilter f;
    // A preset keyword shows whether a refused text left the filter untouched.
    f.keywords = {"kept"};
    EXPECT_EQ(SetNameKeywords(f, c.text), c.error) << c.text;
    if (c.error == NameTextError::kNone) {
      EXPECT_EQ(f.extensions, c.ext) << c.text;
      EXPECT_EQ(f.keywords, c.plain) << c.text;
    } else {
      EXPECT_EQ(f.keywords, std::vector<std::string>{"kept"}) << "a refused text changes nothing";
    }
  }
  // The message texts shown to the user for each refusal.
  EXPECT_STREQ(NameTextErrorText(NameTextError::kWildcard), "只支持通配符 *.扩展名");
  EXPECT_STREQ(NameTextErrorText(NameTextError::kBar), "多个关键字请用';'隔开！");
}

TEST(FileFilter, EdgesOfTheTests) {
  FileFilter f;
  // Range 0 to 1 KiB: 2047 bytes floors to 1 KiB and passes, 2048 bytes is 2 KiB and fails.
  SetSizeRangeKib(f, 0, 1);
  FileRecord r;
  r.name = "x";
  r.set_state(kStateFile);
  r.size = 2047;
  EXPECT_TRUE(PassesFilter(r, f));
  r.size = 2048;
  EXPECT_FALSE(PassesFilter(r, f));
  // A size whose KiB do not fit 32 bits is not taken for a small one.
  SetSizeRangeKib(f, 0, 100);
  // 2^42 + 10 bytes is 2^32 KiB; truncated to 32 bits that would read as 0 and fall inside 0..100.
  r.size = (1ull << 42) + 10;
  EXPECT_FALSE(PassesFilter(r, f));

  FileFilter g;
  ASSERT_EQ(SetNameKeywords(g, "*.jpg;IMG"), NameTextError::kNone);
  // "a.JPG" ends with .jpg ignoring case, "myImg.png" contains img, and "IMG" equals the keyword.
  for (const char* name : {"a.JPG", "x.jpg", "myImg.png", "IMG"}) {
    r.name = name;
    r.size = 1;
    EXPECT_TRUE(PassesFilter(r, g)) << name;
  }
  r.name = "photo.jpeg";
  EXPECT_FALSE(PassesFilter(r, g)) << "a carved file without times still has to match the name";

  // No creation time: the time test passes whatever the ranges.
  FileFilter h;
  // Only the lower bounds are set.
  h.ctime_from = h.mtime_from = PackTime(2020, 1, 1, 0, 0, 0);
  r.name = "a";
  r.ctime = 0;
  r.mtime = PackTime(2001, 1, 1, 0, 0, 0);
  // Passes even though mtime 2001 is before the bound, since ctime 0 skips the time test.
  EXPECT_TRUE(PassesFilter(r, h));
  r.ctime = PackTime(2021, 1, 1, 0, 0, 0);
  // With a ctime present the time test applies, and mtime 2001 falls before mtime_from.
  EXPECT_FALSE(PassesFilter(r, h));
}

}  // namespace
}  // namespace trovium
