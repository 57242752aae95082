/*
 * Reads a GUID partition table from a sector source. ReadGptPartitions tries the header at logical
 * sector 1 and, when that header or its entry array fails, the backup header in the last logical
 * sector. ReadEntriesOf checks the header, reads the entry array in whole 512-byte sectors, parses
 * it with ParseGptEntries and scales the results from logical sectors to 512-byte sectors.
 * ParseGptEntries keeps entries whose first 16 bytes are not all zero and whose range is sane.
 */
#include "fs/gpt.h"

#include <algorithm>
#include <vector>

#include "fs/mbr.h"

namespace trovium {

namespace {

constexpr uint32_t kMinEntryBytes = 128;
constexpr uint32_t kMaxEntryBytes = 4096;

// The header fields the entries are found by; every one is read checked, so a
// header cut short is no header.
struct GptHeaderFields {
  uint64_t entries_lba = 0;
  uint32_t count = 0;
  uint32_t entry_bytes = 0;
};

bool ReadGptHeader(ByteView h, GptHeaderFields& out) {
  uint32_t header_bytes = 0;
  if (!h.matches(0, "EFI PART", 8) || !h.le32(12, header_bytes) || !h.le64(72, out.entries_lba) ||
      !h.le32(80, out.count) || !h.le32(84, out.entry_bytes))
    return false;
  // The header says how long it is; the view must hold that much.
  return header_bytes >= 92 && header_bytes <= kSectorBytes && h.has(0, header_bytes) &&
         out.entry_bytes >= kMinEntryBytes && out.entry_bytes <= kMaxEntryBytes && out.entry_bytes % 8 == 0 &&
         out.count != 0;
}

bool ReadEntriesOf(CSectorSource& source, ByteView header, uint32_t units, std::vector<TablePartition>& out) {
  GptHeaderFields f;
  // The entry array's LBA is scaled by units before reading, so a product past 64 bits ends this
  // header.
  if (!ReadGptHeader(header, f) || f.entries_lba > UINT64_MAX / units) return false;
  // The header's count is capped. For example, 128 entries of 128 bytes is 16384 bytes, which is
  // 32 sectors.
  const uint64_t count = std::min<uint64_t>(f.count, kMaxGptEntries);
  const uint64_t bytes = count * f.entry_bytes;
  // Rounds up so a partly used last sector is still read; at most 1024 entries of 4096 bytes keeps
  // this within uint32_t.
  const uint64_t sectors = (bytes + kSectorBytes - 1) / kSectorBytes;
  std::vector<uint8_t> entries(sectors * kSectorBytes);
  if (!ReadSectors(static_cast<uint32_t>(sectors), source, entries.data(), f.entries_lba * units)) return false;
  std::vector<TablePartition> found;
  if (!ParseGptEntries(header, ByteView(entries.data(), entries.size()), found)) return false;
  for (TablePartition& p : found) {
    // A partition whose scaled start or length would overflow is dropped without failing the
    // table.
    if (p.start_lba > UINT64_MAX / units || p.sector_count > UINT64_MAX / units) continue;
    out.push_back(TablePartition{p.start_lba * units, p.sector_count * units, p.type, p.active});
  }
  return true;
}

}  // namespace

bool IsProtectiveMbr(ByteView mbr) {
  std::array<MbrEntry, 4> entries;
  if (!ReadMbrEntries(mbr, entries)) return false;
  return std::any_of(entries.begin(), entries.end(), [](const MbrEntry& e) { return e.type == 0xEE; });
}

bool ParseGptEntries(ByteView header, ByteView entries, std::vector<TablePartition>& out) {
  GptHeaderFields f;
  if (!ReadGptHeader(header, f)) return false;
  const size_t entry_bytes = f.entry_bytes;
  const size_t count = std::min<size_t>(f.count, kMaxGptEntries);
  static const uint8_t kUnused[16] = {};
  for (size_t i = 0; i < count; ++i) {
    ByteView e = entries.sub(i * entry_bytes, entry_bytes);
    if (e.empty()) break;  // entries cut short end the table; a whole one holds the reads below
    if (e.matches(0, kUnused, sizeof kUnused)) continue;
    const uint64_t first = e.le64_or0(32);
    const uint64_t last = e.le64_or0(40);  // inclusive
    // Start 0 is skipped, and last UINT64_MAX is skipped because last - first + 1 would overflow;
    // first 2048 and last 4095 give 2048 sectors.
    if (first == 0 || last < first || last == UINT64_MAX) continue;
    out.push_back(TablePartition{first, last - first + 1, 0, false});
  }
  return true;
}

bool ReadGptPartitions(CSectorSource& source, std::vector<TablePartition>& out, uint32_t units) {
  if (units == 0) return false;
  uint8_t header[kSectorBytes];
  // The primary header lies at byte offset units × 512, that is logical sector 1; only its first
  // 512 bytes are read.
  if (ReadSectors(1, source, header, units) && ReadEntriesOf(source, ByteView(header, sizeof header), units, out))
    return true;
  // The backup header sits in the last logical sector of the disk.
  const uint64_t logical = GetSourceSize(source) / (uint64_t{kSectorBytes} * units);
  // With fewer than two logical sectors, the last one is sector 0 (or there is none), so no backup
  // is possible.
  if (logical < 2) return false;
  return ReadSectors(1, source, header, (logical - 1) * units) &&
         ReadEntriesOf(source, ByteView(header, sizeof header), units, out);
}

}  // namespace trovium
