/*
 * Reads sectors from a failing source without letting bad sectors stop the read.
 * ReadSectorsSalvaging relies on ReadSectorsExact to report the bad ranges and counts the bad
 * sectors that fall inside the request. ReadAreaSalvaging splits a long area into pieces and turns
 * each piece's unread places into area-relative ones. ForEachReadStretch lets a directory parser
 * skip the unread sectors.
 */
#include "fs/salvage_read.h"

#include <algorithm>

#include "io/exact_read.h"

namespace trovium {

uint64_t ReadSectorsSalvaging(CSectorSource& source, uint32_t count, uint64_t lba, uint8_t* dest,
                              std::vector<uint32_t>* unread) {
  if (count == 0) return 0;
  std::vector<SectorRange> bad;
  if (ReadSectorsExact(count, source, dest, lba, &bad)) return 0;
  uint64_t lost = 0;
  for (const SectorRange& r : bad) {
    // Bad ranges are clipped to the request. For example, with lba 100, count 8 and a bad range
    // {98, 4}, sectors 100 and 101 are lost, at places 0 and 1.
    for (uint64_t s = std::max(r.first, lba); s < std::min(r.end(), lba + count); ++s) {
      if (unread) unread->push_back(static_cast<uint32_t>(s - lba));
      ++lost;
    }
  }
  return lost;
}

uint64_t ReadAreaSalvaging(CSectorSource& source, uint64_t sectors, uint64_t lba, uint8_t* dest,
                           std::vector<uint64_t>* unread) {
  uint64_t lost = 0;
  std::vector<uint32_t> piece_unread;
  for (uint64_t done = 0; done < sectors;) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kSalvagePieceSectors, sectors - done));
    piece_unread.clear();
    lost += ReadSectorsSalvaging(source, n, lba + done, dest + done * kSectorBytes, unread ? &piece_unread : nullptr);
    if (unread)
      for (uint32_t s : piece_unread) unread->push_back(done + s);
    done += n;
  }
  return lost;
}

namespace {

constexpr size_t kDirEntryBytes = 32;

// Only the first byte of each whole 32-byte entry is examined.
bool HasEndEntry(ByteView part) {
  for (size_t at = 0; at + kDirEntryBytes <= part.size(); at += kDirEntryBytes)
    if (part.u8_or0(at) == 0) return true;
  return false;
}

}  // namespace

void ForEachReadStretch(ByteView dir, const std::vector<uint32_t>& unread, const std::function<void(ByteView)>& parse) {
  if (unread.empty()) {
    parse(dir);
    return;
  }
  const uint64_t sectors = dir.size() / kSectorBytes;
  uint64_t from = 0;
  // The extra pass at i == unread.size() parses the stretch after the last unread sector. For
  // example, with 8 sectors and unread {2, 5}, the stretches are [0,2), [3,5) and [6,8).
  for (size_t i = 0; i <= unread.size() && from < sectors; ++i) {
    const uint64_t to = i < unread.size() ? std::min<uint64_t>(unread[i], sectors) : sectors;
    if (to > from) {
      const ByteView part = dir.sub(from * kSectorBytes, (to - from) * kSectorBytes);
      parse(part);
      if (HasEndEntry(part)) return;
    }
    // Setting from past to skips the unread sector itself.
    from = to + 1;
  }
}

}  // namespace trovium
