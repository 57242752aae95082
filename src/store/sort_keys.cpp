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

namespace {

// An entry with its key drawn out of the record, so that most comparisons
// read this array alone rather than records spread over the volume: the
// rank (visible folders, visible files, hidden), then the number, or the
// first eight bytes of the lower-cased name (big-endian; the rest of the name
// only on a tie).
struct Entry {
  uint64_t key;
  const FileRecord* record;
  uint32_t value;
  uint32_t rank;
};

uint64_t NamePrefix(const std::string& name) {
  uint64_t k = 0;
  for (size_t i = 0; i < 8; ++i)
    k = (k << 8) | (i < name.size() ? Lower(static_cast<unsigned char>(name[i])) : 0u);
  return k;
}

uint64_t NumberKey(const FileRecord& r, SortKey key) {
  return key == kSortBySize ? r.size : key == kSortByCtime ? r.ctime : r.mtime;
}

}  // namespace

void SortList(std::vector<uint32_t>& list, SortKey key, bool ascending, const SortResolve& resolve) {
  if (key < kSortByName || key > kSortByMtime) return;
  std::vector<Entry> entries;
  entries.reserve(list.size());
  for (uint32_t e : list) {
    const FileRecord* r = resolve(e);
    Entry x{0, r, e, 2};
    if (r && key == kSortByName) {
      x.key = NamePrefix(r->name);
      x.rank = r->is_dir() == ascending ? 0 : 1;  // folders first, or last in reverse
    } else if (r) {
      x.key = NumberKey(*r, key);
      x.rank = 0;
    }
    entries.push_back(x);
  }
  // The same order as EntryBefore.
  const bool by_name = key == kSortByName;
  std::stable_sort(entries.begin(), entries.end(), [by_name, ascending](const Entry& a, const Entry& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.rank == 2) return false;
    if (a.key != b.key) return ascending ? a.key < b.key : b.key < a.key;
    if (!by_name) return false;
    return ascending ? NameBefore(*a.record, *b.record) : NameBefore(*b.record, *a.record);
  });
  for (size_t k = 0; k < entries.size(); ++k) list[k] = entries[k].value;
}

}  // namespace trovium
