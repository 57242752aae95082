#pragma once
// Reading one entry of a ZIP archive held in memory (minizip over memory
// callbacks). The archive is untrusted: sizes in its headers are not believed.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_view.h"

namespace trovium {

// Extracts the entry called name (exact, case-sensitive). False when the
// archive does not open, the entry is missing, damaged (CRC included) or would
// inflate to more than max_bytes.
bool ReadZipEntry(ByteView archive, std::string_view name, uint64_t max_bytes, std::vector<uint8_t>& out);

// The first bytes of the entry called name, at most max_bytes of them (an
// entry longer than that is cut, whatever size its header declares). False
// when the archive does not open, the entry is missing or its data is damaged
// within those bytes.
bool ReadZipEntryPrefix(ByteView archive, std::string_view name, uint64_t max_bytes, std::vector<uint8_t>& out);

struct ZipEntryInfo {
  std::string name;  // the stored bytes
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;  // month 1..12
};

// Calls visit for each entry of the central directory in order until it
// answers false. False when the archive does not open.
bool ListZipEntries(ByteView archive, const std::function<bool(const ZipEntryInfo&)>& visit);

}  // namespace trovium
