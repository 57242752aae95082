// Real office documents and ZIP archives: the text we extract must hold at
// least 95 % of the words an independent extractor finds in the same file
// (docx2txt, catdoc, xls2csv; counted over words with a letter, since the
// text of a workbook is its strings, not its number cells; for xlsx and pptx, which no light Debian tool
// reads, a Python standard-library reference over the parts' XML text
// nodes), and a ZIP listing must name the entries `unzip` lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "content/office_text.h"

namespace trovium {
namespace {

using test::RequireTool;
using test::RunCommand;
using test::TestDataPath;

std::string Path(const std::string& name) { return TestDataPath("corpus/office/" + name); }

std::optional<std::string> Extract(const std::string& name, uint8_t code) {
  const std::vector<uint8_t> bytes = test::ReadFile(Path(name));
  EXPECT_FALSE(bytes.empty()) << name;
  return ExtractPreviewText(ByteView(bytes.data(), bytes.size()), code);
}

// Words: runs of letters and digits (any non-ASCII byte counts as a letter),
// compared without case. With letters_only, runs of digits alone are left
// out: the values of number cells, which a workbook's text does not hold.
std::map<std::string, size_t> Words(const std::string& text, bool letters_only) {
  std::map<std::string, size_t> words;
  std::string w;
  for (size_t i = 0; i <= text.size(); ++i) {
    const unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
    if (std::isalnum(c) || c >= 0x80) {
      w += static_cast<char>(std::tolower(c));
    } else if (!w.empty()) {
      if (!letters_only || w.find_first_not_of("0123456789") != std::string::npos) ++words[w];
      w.clear();
    }
  }
  return words;
}

// Share of the reference's words (with their counts) found in ours.
double Coverage(const std::string& ours, const std::string& reference, bool letters_only, size_t& reference_words) {
  const auto mine = Words(ours, letters_only), theirs = Words(reference, letters_only);
  size_t found = 0;
  reference_words = 0;
  for (const auto& [w, n] : theirs) {
    reference_words += n;
    const auto it = mine.find(w);
    if (it != mine.end()) found += std::min(n, it->second);
  }
  return reference_words ? 100.0 * static_cast<double>(found) / static_cast<double>(reference_words) : 0.0;
}

constexpr const char* kXmlReference = R"PY(
import re, sys, zipfile, xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1])
names = [n for n in z.namelist() if n == 'xl/sharedStrings.xml' or re.fullmatch(r'ppt/slides/slide\d+\.xml', n)]
for n in names:
    for node in ET.fromstring(z.read(n)).iter():
        if node.text: print(node.text)
)PY";

struct WordCase {
  const char* file;
  uint8_t code;
  const char* tool;  // shell command prefix; the file path is appended
};

const WordCase kWordCases[] = {
    {"docx-libreoffice.docx", 37, "docx2txt <"},
    {"docx-repacked.docx", 37, "docx2txt <"},
    {"doc-word97.doc", 36, "catdoc -d utf-8 -w"},
    {"xls-excel97.xls", 87, "xls2csv -d utf-8"},
    {"xlsx-libreoffice.xlsx", 38, "python3"},
    {"xlsx-repacked.xlsx", 38, "python3"},
    {"pptx-libreoffice.pptx", 89, "python3"},
    {"pptx-repacked.pptx", 89, "python3"},
};

TEST(OfficeTextFixture, HoldsTheWordsAnIndependentExtractorFinds) {
  ASSERT_TRUE(RequireTool("docx2txt"));
  ASSERT_TRUE(RequireTool("catdoc"));
  ASSERT_TRUE(RequireTool("xls2csv"));
  ASSERT_TRUE(RequireTool("python3"));
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFile(dir.File("xmltext.py"), std::vector<uint8_t>(kXmlReference, kXmlReference + std::strlen(kXmlReference))));
  for (const WordCase& c : kWordCases) {
    const auto text = Extract(c.file, c.code);
    ASSERT_TRUE(text.has_value()) << c.file;
    std::string tool = c.tool;
    if (tool == "python3") tool += " '" + dir.File("xmltext.py") + "'";
    const test::CommandResult ref = RunCommand(tool + " '" + Path(c.file) + "'");
    ASSERT_EQ(ref.exit_code, 0) << tool << " " << c.file;
    size_t reference_words = 0, all_words = 0;
    const double all = Coverage(*text, ref.out, false, all_words);
    const double pct = Coverage(*text, ref.out, true, reference_words);
    std::printf("%-24s %-22s %6.1f %% of %zu words with letters (%5.1f %% of all %zu)\n", c.file, c.tool, pct,
                reference_words, all, all_words);
    EXPECT_GT(reference_words, 5u) << c.file;
    EXPECT_EQ(text->find("\r\n\r\n\r\n"), std::string::npos) << c.file;
    EXPECT_GE(pct, 95.0) << c.file << "\nours:\n" << *text << "\nreference:\n" << ref.out;
  }
}

// Entries `unzip` lists that our listing leaves out by rule: empty ones and
// those stored below 1 % of their size.
std::set<std::string> ListedByUnzip(const std::string& path) {
  const test::CommandResult r = RunCommand("unzip -Zl '" + path + "'");
  EXPECT_EQ(r.exit_code, 0);
  std::set<std::string> names;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string perm, ver, os, kind, method, date, time;
    unsigned long long size = 0, packed = 0;
    if (!(f >> perm >> ver >> os >> size >> kind >> packed >> method >> date >> time)) continue;
    std::string name;
    std::getline(f, name);
    name.erase(0, name.find_first_not_of(' '));
    if (size == 0 || packed * 100 / size == 0) continue;
    names.insert(name);
  }
  return names;
}

TEST(OfficeTextFixture, ZipListingNamesTheEntriesUnzipLists) {
  ASSERT_TRUE(RequireTool("unzip"));
  for (const char* file : {"zip-infozip.zip", "zip-comment.zip"}) {
    const auto listing = Extract(file, 61);
    ASSERT_TRUE(listing.has_value()) << file;
    const std::string head = "压缩率  文件最后修改时间   文件名\r\n";
    ASSERT_EQ(listing->substr(0, head.size()), head);
    std::set<std::string> ours;
    std::istringstream lines(listing->substr(head.size()));
    std::string line;
    while (std::getline(lines, line)) {
      ASSERT_FALSE(line.empty());
      ASSERT_EQ(line.back(), '\r');
      // "NN%" and spaces up to column 10, the date and time, three spaces, the name.
      ASSERT_GE(line.size(), 29u) << line;
      EXPECT_EQ(line.substr(24, 3), "   ") << line;
      EXPECT_EQ(line.find(' '), line.find('%') + 1) << line;
      ours.insert(line.substr(27, line.size() - 28));
    }
    const test::CommandResult all = RunCommand("unzip -Z1 '" + Path(file) + "'");
    ASSERT_EQ(all.exit_code, 0);
    const std::set<std::string> expected = ListedByUnzip(Path(file));
    std::printf("%-24s %zu of %zu entries listed (unzip -Z1 lists %zu lines)\n", file, ours.size(), expected.size(),
                static_cast<size_t>(std::count(all.out.begin(), all.out.end(), '\n')));
    for (const std::string& n : expected) EXPECT_NE(all.out.find(n + "\n"), std::string::npos) << n;
    EXPECT_EQ(ours, expected) << file;
  }
}

}  // namespace
}  // namespace trovium
