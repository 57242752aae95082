/*
 * Builds and applies the results filter. SetSizeRangeKib and SetNameKeywords fill a FileFilter,
 * PassesFilter tests one record, and ApplyFilter marks passing files and then their ancestor
 * directories. Keys are stored lower-cased, so each comparison lowers only the name side.
 */
#include "store/file_filter.h"

#include <algorithm>

namespace trovium {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), Lower);
  return s;
}

// std::search returns the start for an empty key, which is the end when the name is also empty;
// the empty test keeps that case a match.
bool ContainsIgnoringCase(const std::string& name, const std::string& lowered_key) {
  auto it = std::search(name.begin(), name.end(), lowered_key.begin(), lowered_key.end(),
                        [](char a, char b) { return Lower(a) == b; });
  return it != name.end() || lowered_key.empty();
}

bool EndsWithIgnoringCase(const std::string& name, const std::string& lowered_suffix) {
  if (lowered_suffix.size() > name.size()) return false;
  return std::equal(lowered_suffix.begin(), lowered_suffix.end(), name.end() - lowered_suffix.size(),
                    [](char s, char n) { return Lower(n) == s; });
}

// With no name test set, every name passes; otherwise one matching keyword or extension is enough.
bool NamePasses(const std::string& name, const FileFilter& f) {
  if (f.extensions.empty() && f.keywords.empty()) return true;
  for (const std::string& k : f.keywords)
    if (ContainsIgnoringCase(name, k)) return true;
  for (const std::string& e : f.extensions)
    if (EndsWithIgnoringCase(name, e)) return true;
  return false;
}

}  // namespace

void SetSizeRangeKib(FileFilter& f, uint32_t min_kib, uint32_t max_kib) {
  f.min_size = uint64_t{min_kib} << 10;
  f.max_size = ((uint64_t{max_kib} + 1) << 10) - 1;
}

const char* NameTextErrorText(NameTextError e) {
  switch (e) {
    case NameTextError::kBar: return "多个关键字请用';'隔开！";
    case NameTextError::kWildcard: return "只支持通配符 *.扩展名";
    default: return "";
  }
}

NameTextError SetNameKeywords(FileFilter& f, const std::string& text) {
  // All checks run before anything is stored, so refused text leaves the filter untouched. "x.txt"
  // is refused ('.' not after '*'), and so is a trailing '*'.
  if (text.find('|') != std::string::npos) return NameTextError::kBar;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '*' && (i + 1 >= text.size() || text[i + 1] != '.')) return NameTextError::kWildcard;
    if (text[i] == '.' && (i == 0 || text[i - 1] != '*')) return NameTextError::kWildcard;
  }
  std::vector<std::string> extensions, keywords;
  size_t start = 0;
  // Using <= lets the last entry be read when no ';' follows it. Example: "*.JPG;;Photo" gives
  // extension ".jpg" and keyword "photo", and the empty entry between the ';' signs is dropped.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string entry = LowerAscii(text.substr(start, end - start));
    if (entry.size() > 2 && entry.compare(0, 2, "*.") == 0)
      extensions.push_back(entry.substr(1));
    else if (!entry.empty())
      keywords.push_back(std::move(entry));
    start = end + 1;
  }
  f.extensions = std::move(extensions);
  f.keywords = std::move(keywords);
  return NameTextError::kNone;
}

bool PassesFilter(const FileRecord& r, const FileFilter& f) {
  if (r.size < f.min_size || r.size > f.max_size) return false;
  if (!NamePasses(r.name, f)) return false;
  // Without a creation time, both time ranges are skipped, including the modification range.
  if (r.ctime == 0) return true;
  return r.ctime >= f.ctime_from && r.ctime <= f.ctime_to && r.mtime >= f.mtime_from && r.mtime <= f.mtime_to;
}

bool ApplyFilter(VolumeRecord& v, const FileFilter& f) {
  for (uint32_t i = 0; i < v.file_count && i < v.files.size(); ++i) {
    FileRecord* r = GetRecord(v, i);
    if (!r) continue;
    r->flags = static_cast<uint16_t>(r->flags & ~kFlagFilterPass);
    // Every flag is cleared first, so directories and failing files start unmarked before the
    // climb below.
    if (!r->is_dir() && PassesFilter(*r, f)) r->flags |= kFlagFilterPass;
  }
  // Each passing file marks its directories up to the root; the walk up stops
  // at the first one already marked, so every record is climbed once.
  for (uint32_t i = 0; i < v.file_count && i < v.files.size(); ++i) {
    const FileRecord* r = GetRecord(v, i);
    if (!r || r->is_dir() || !(r->flags & kFlagFilterPass)) continue;
    uint32_t at = r->parent;
    uint32_t steps = 0;
    // The step limit ends the climb if parent links form a loop.
    while (steps++ <= v.file_count) {
      FileRecord* d = GetRecord(v, at);
      if (!d || !d->is_dir() || (d->flags & kFlagFilterPass)) break;
      d->flags |= kFlagFilterPass;
      // The root ends the climb whatever its parent field holds.
      if (at == kRootIndex) break;
      at = d->parent;
    }
  }
  const FileRecord* root = GetRecord(v, kRootIndex);
  return root && (root->flags & kFlagFilterPass);
}

}  // namespace trovium
