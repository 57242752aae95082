/*
 * Rebuilds partitions from the extended partition table sectors the scan found. Each EBR hit's
 * sector comes from the hit store's kept copy, or else is read from the device; a hit whose sector
 * can't be read is skipped but still counted. Its four entries are parsed, and each data-partition
 * entry, placed relative to the hit's LBA, becomes a volume unless `out` already has one starting
 * there. The return value is the number of EBR hits looked at.
 */
#include <array>
#include <cstring>

#include "fs/mbr.h"
#include "fs/partitions.h"
#include "io/struct_kind.h"
#include "rebuild/volumes_from_hits.h"

namespace trovium {

uint32_t PartitionsFromTableSectors(std::vector<VolumeRecord>& out, std::span<const ScanHit> hits,
                                    const HitStore* payloads, CSectorSource& source) {
  uint32_t looked_at = 0;
  uint8_t copy[kSectorBytes];
  for (const ScanHit& hit : hits) {
    if (hit.kind != StructKind::kEbr) continue;
    ++looked_at;
    if (const uint8_t* kept = payloads ? HitSectorCopy(*payloads, hit) : nullptr) {
      std::memcpy(copy, kept, sizeof copy);
    } else if (!ReadSectors(1, source, copy, hit.lba)) {
      continue;
    }
    std::array<MbrEntry, 4> entries;
    if (!ReadMbrEntries(ByteView(copy, sizeof copy), entries)) continue;
    for (const MbrEntry& e : entries) {
      if (!IsDataPartitionEntry(e)) continue;
      // 64-bit: a table beyond 2 TiB describes partitions beyond 2 TiB.
      const TablePartition p{hit.lba + e.start, e.count, e.type, e.boot == 0x80};
      if (HasVolumeStart(out, p.start_lba)) continue;
      VolumeRecord v;
      if (VolumeFromTablePartition(source, p, v)) out.push_back(std::move(v));
    }
  }
  return looked_at;
}

}  // namespace trovium
