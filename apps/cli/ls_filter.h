#pragma once
// The selection and order options of `ls`: --view, --name, --min-size,
// --max-size, --after, --before and --sort, read into the store's filter,
// view kind and sort key.

#include <optional>
#include <string>

#include "store/class_views.h"
#include "store/file_filter.h"
#include "store/sort_keys.h"

namespace trovium::cli {

struct LsSelectText {
  std::string view;  // "", "type", "ctime", "mtime"
  std::string name, min_size, max_size, after, before, sort;
};

struct LsSelect {
  std::optional<ViewKind> view;
  std::optional<FileFilter> filter;  // none when no filter option was given
  SortKey sort = kSortNone;
  bool ascending = true;
};

// Bytes of "123", "4K", "1.5M"-less forms: digits with an optional K, M, G or
// T (powers of 1024). False for anything else or past 64 bits.
bool ParseByteSize(const std::string& text, uint64_t& bytes);

// A packed local time of "YYYY-MM-DD" (its first second, or with `end_of_day`
// its last) or "YYYY-MM-DDThh:mm:ss" (also with a space); years 1980 to 2043,
// real dates only.
bool ParsePackedTime(const std::string& text, bool end_of_day, PackedTime& t);

// "name", "size", "ctime", "mtime" or "none", optionally followed by ",asc" or ",desc".
bool ParseSortOrder(const std::string& text, SortKey& key, bool& ascending);

// All options read; the reason of the first refused one in `error`.
bool ReadLsSelect(const LsSelectText& text, LsSelect& out, std::string& error);

}  // namespace trovium::cli
