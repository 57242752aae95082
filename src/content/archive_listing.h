#pragma once
// The table of contents shown for an archive: a header line, then per entry
// its compression ratio, last modification time and name.

#include <cstdint>
#include <string>
#include <string_view>

#include "content/office_text_out.h"

namespace trovium {

struct ArchiveListingLine {
  uint32_t ratio = 0;  // percent
  uint32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
  std::string_view name;  // stored bytes; shown as UTF-8
};

class ArchiveListing {
 public:
  ArchiveListing();
  // False once the listing is full.
  bool Add(const ArchiveListingLine& line);
  std::string take() { return out_.take(); }

 private:
  OfficeTextOut out_;
};

}  // namespace trovium
