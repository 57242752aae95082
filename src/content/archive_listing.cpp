#include "content/archive_listing.h"

#include <cstdio>

namespace trovium {

ArchiveListing::ArchiveListing() { out_.PutUtf8("压缩率  文件最后修改时间   文件名\r\n"); }

bool ArchiveListing::Add(const ArchiveListingLine& line) {
  // The spaces after the ratio keep the date column aligned.
  const char* gap = line.ratio <= 9 ? "      " : line.ratio < 100 ? "     " : "    ";
  char head[96];
  std::snprintf(head, sizeof(head), "%u%%%s%04u-%02u-%02u %2.2u:%2.2u   ", line.ratio, gap, line.year, line.month,
                line.day, line.hour, line.minute);
  return out_.PutAscii(head) && out_.PutUtf8(NameToUtf8(line.name)) && out_.PutAscii("\r\n");
}

}  // namespace trovium
