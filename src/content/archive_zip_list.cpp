// ZIP archives listed from their central directory.

#include "content/archive_listing.h"
#include "content/office_readers.h"
#include "core/zip_memory.h"

namespace trovium {

std::optional<std::string> ZipListing(ByteView bytes) {
  ArchiveListing listing;
  const bool opened = ListZipEntries(bytes, [&](const ZipEntryInfo& e) {
    // Empty entries (folders among them) and those that shrank below 1 %
    // are left out.
    if (e.uncompressed_size == 0) return true;
    const uint64_t ratio = e.compressed_size >= (UINT64_MAX / 100) ? UINT32_MAX : e.compressed_size * 100 / e.uncompressed_size;
    if (ratio == 0) return true;
    ArchiveListingLine line;
    line.ratio = ratio > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ratio);
    line.year = e.year;
    line.month = e.month;
    line.day = e.day;
    line.hour = e.hour;
    line.minute = e.minute;
    line.name = e.name;
    return listing.Add(line);
  });
  if (!opened) return std::nullopt;
  return listing.take();
}

}  // namespace trovium
