// RAR archives (format 1.5 to 4.x) listed from their file blocks, walked
// block by block from the marker.

#include "content/archive_listing.h"
#include "content/office_readers.h"

namespace trovium {
namespace {

constexpr uint8_t kFileBlock = 0x74;
constexpr uint8_t kEndBlock = 0x7B;
constexpr uint16_t kLargeSizes = 0x0100;
constexpr uint16_t kDataFollows = 0x8000;
constexpr uint16_t kMaxNameBytes = 260;
constexpr uint16_t kMinBlockSize = 7;

}  // namespace

std::optional<std::string> RarListing(ByteView bytes) {
  if (!bytes.matches(0, "Rar!\x1A\x07\x00", 7)) return std::nullopt;
  ArchiveListing listing;
  uint64_t at = 0;
  while (bytes.has(static_cast<size_t>(at), kMinBlockSize)) {
    const ByteView block = bytes.sub(static_cast<size_t>(at), bytes.size() - static_cast<size_t>(at));
    const uint8_t type = block.u8_or0(2);
    const uint16_t flags = block.le16_or0(3);
    const uint16_t header_size = block.le16_or0(5);
    if (type == kEndBlock && header_size == 7) break;
    if (type < 0x72 || type > kEndBlock) break;
    // A header shorter than the common block header cannot move the walk on:
    // a size of 0 would list the same block for ever.
    if (header_size < kMinBlockSize) break;
    uint64_t step = header_size;
    if (flags & kDataFollows) step += block.le32_or0(7);
    if (type == kFileBlock && !(flags & kLargeSizes) && block.has(0, header_size)) {
      const uint32_t packed = block.le32_or0(7);
      const uint32_t unpacked = block.le32_or0(11);
      const uint16_t name_size = block.le16_or0(26);
      if (unpacked != 0 && name_size <= kMaxNameBytes && 32u + name_size <= header_size) {
        std::string_view name(reinterpret_cast<const char*>(block.data()) + 32, name_size);
        // A Unicode name is stored after the plain one and a zero byte.
        name = name.substr(0, name.find('\0'));
        const uint16_t time = block.le16_or0(20), date = block.le16_or0(22);
        ArchiveListingLine line;
        line.ratio = static_cast<uint32_t>(uint64_t{packed} * 100 / unpacked);
        line.year = 1980 + (date >> 9);
        line.month = (date >> 5) & 15;
        line.day = date & 31;
        line.hour = time >> 11;
        line.minute = (time >> 5) & 63;
        line.name = name;
        if (!listing.Add(line)) break;
      }
    }
    at += step;
  }
  return listing.take();
}

}  // namespace trovium
