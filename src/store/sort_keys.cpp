#include "store/sort_keys.h"

#include <algorithm>

namespace trovium {

namespace {

unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

}  // namespace

bool NameBefore(const FileRecord& a, const FileRecord& b) {
  if (a.is_dir() != b.is_dir()) return a.is_dir();
  const size_t n = std::min(a.name.size(), b.name.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = Lower(static_cast<unsigned char>(a.name[i]));
    const unsigned char y = Lower(static_cast<unsigned char>(b.name[i]));
    if (x != y) return x < y;
  }
  return a.name.size() < b.name.size();
}

bool KeyBefore(const FileRecord& a, const FileRecord& b, SortKey key) {
  switch (key) {
    case kSortByName: return NameBefore(a, b);
    case kSortBySize: return a.size < b.size;
    case kSortByCtime: return a.ctime < b.ctime;
    case kSortByMtime: return a.mtime < b.mtime;
    default: return false;
  }
}

bool EntryBefore(const FileRecord* a, const FileRecord* b, SortKey key, bool ascending) {
  if (!a) return false;
  if (!b) return true;
  return ascending ? KeyBefore(*a, *b, key) : KeyBefore(*b, *a, key);
}

void SortList(std::vector<uint32_t>& list, SortKey key, bool ascending, const SortResolve& resolve) {
  if (key < kSortByName || key > kSortByMtime) return;
  // Resolved once: the comparator then only reads the records.
  struct Entry {
    const FileRecord* record;
    uint32_t value;
  };
  std::vector<Entry> entries;
  entries.reserve(list.size());
  for (uint32_t e : list) entries.push_back({resolve(e), e});
  std::stable_sort(entries.begin(), entries.end(), [key, ascending](const Entry& a, const Entry& b) {
    return EntryBefore(a.record, b.record, key, ascending);
  });
  for (size_t k = 0; k < entries.size(); ++k) list[k] = entries[k].value;
}

}  // namespace trovium
