/*
 * Formats the cells and messages of the results browser's file lists from raw sizes, packed times
 * and names; each function stands alone and keeps no state.
 */
#include "app/list_text.h"

#include <cctype>
#include <cstdio>

namespace trovium::app {

std::string SizeText(uint64_t size, bool is_dir) {
  if (is_dir) return "      ";
  if (size == 0) return "      0 KB";
  if (size < 1024) return "      1 KB";
  // Rounds up at a 500-byte remainder rather than at 512: 1523 bytes gives 1 KB and 1524 bytes
  // gives 2 KB.
  const uint64_t kib = (size >> 10) + ((size & 1023) >= 500 ? 1 : 0);
  char text[32];
  std::snprintf(text, sizeof text, "%7llu KB", static_cast<unsigned long long>(kib));
  return text;
}

std::string TimeText(PackedTime t) { return FormatPackedTime(t); }

std::string ThumbDirText(const std::string& name, uint32_t files) {
  return name + "  (" + std::to_string(files) + "个文件)";
}

std::string IconExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  // A dot at position 0 or 1 gives no extension, so ".txt" and "a.txt" both return empty.
  if (dot == std::string::npos || dot < 2) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

bool IsPictureName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "bmp" || ext == "jpg" || ext == "png" || ext == "ico" || ext == "gif" || ext == "tif";
}

// Integer division: 109999 entries give 10 and no announcement, while 110000 give 11.
uint32_t SortAnnounceCount(uint64_t entries) {
  const uint64_t q = entries / 10000;
  return q > 10 ? static_cast<uint32_t>(q) : 0;
}

std::string SortStartText(uint32_t ten_thousands) {
  return "排序文件共" + std::to_string(ten_thousands) + "万个，可能需要几秒钟时间排序，请稍等！";
}

}  // namespace trovium::app
