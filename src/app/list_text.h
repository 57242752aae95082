#pragma once
// The texts of the results browser's file lists, without any toolkit: the
// size and time columns, the names of directory rows and cells, the
// extension an icon is chosen by, and the picture rule of a new listing.

#include <cstdint>
#include <string>

#include "core/time_text.h"

namespace trovium::app {

// The "大小" column: six blanks for a directory, "      0 KB" for an empty
// file, "      1 KB" below 1024 bytes, else "%7d KB" with the kibibytes
// rounded up from a remainder of 500 bytes.
std::string SizeText(uint64_t size, bool is_dir);

// The time columns: "YYYY-MM-DD  hh:mm:ss", "1900-01-01  00:00" for no time.
std::string TimeText(PackedTime t);

// A directory cell of the thumbnail list: "%s  (%u个文件)".
std::string ThumbDirText(const std::string& name, uint32_t files);

// The extension an icon is looked up by: the text after the last dot,
// upper-cased; empty when there is no dot or it is the first or second
// character of the name.
std::string IconExtension(const std::string& name);

// Whether a new listing selects this file: its extension (lower-cased) is
// bmp, jpg, png, ico, gif or tif.
bool IsPictureName(const std::string& name);

// The count a sort of `entries` announces in "排序文件共%u万个..."; 0 when
// the sort is small enough to run without a word (the count / 10000 is 10 or less).
uint32_t SortAnnounceCount(uint64_t entries);
std::string SortStartText(uint32_t ten_thousands);

}  // namespace trovium::app
