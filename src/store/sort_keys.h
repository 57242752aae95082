#pragma once
// The orders of the file list: by name, size, creation or modification time.

#include <cstdint>
#include <functional>
#include <vector>

#include "store/file_record.h"

namespace trovium {

enum SortKey : int32_t { kSortByName = 0, kSortBySize = 1, kSortByCtime = 2, kSortByMtime = 3, kSortNone = 4 };

// Folders before files, then names compared byte by byte ignoring ASCII case
// (a name before the longer names it begins). A strict weak ordering.
bool NameBefore(const FileRecord& a, const FileRecord& b);

// Whether a comes before b by the key in ascending order.
bool KeyBefore(const FileRecord& a, const FileRecord& b, SortKey key);

// The order of list entries: visible ones (not null) by the key, ascending or
// descending, then the invisible ones, all equivalent to each other. A strict
// weak ordering, so any sort can use it.
bool EntryBefore(const FileRecord* a, const FileRecord* b, SortKey key, bool ascending);

// The record an entry of the list stands for, or null when it is not visible.
using SortResolve = std::function<const FileRecord*(uint32_t entry)>;

// Sorts list by key: the visible entries first, stably (equal keys keep their
// order), in the key's order or, without `ascending`, in the reverse order;
// the entries that resolve to nothing after them, in their order. Keys other
// than 0 to 3 leave the list as it is.
void SortList(std::vector<uint32_t>& list, SortKey key, bool ascending, const SortResolve& resolve);

}  // namespace trovium
