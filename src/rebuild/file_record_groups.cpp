/*
 * Keeps lists of NTFS file-record hits per chunk, sorted by chunk LBA. A run of adjacent chunks is
 * handed back once a chunk without records borders it. Entries are inserted by binary search, and
 * a run is found by walking outward from the closing chunk's neighbour.
 */
#include "rebuild/file_record_groups.h"

#include <algorithm>

#include "io/sizes.h"
#include "io/struct_kind.h"

namespace trovium {
namespace {

using Entries = std::vector<FileRecordGroupEntry>;

// Binary search for the entry of exactly chunk_lba; returns end() when there is none.
Entries::iterator FindChunk(Entries& entries, uint64_t chunk_lba) {
  auto it = std::lower_bound(entries.begin(), entries.end(), chunk_lba,
                             [](const FileRecordGroupEntry& e, uint64_t lba) { return e.chunk_lba < lba; });
  return it != entries.end() && it->chunk_lba == chunk_lba ? it : entries.end();
}

// Joins entries [first, last] and removes them.
std::vector<ScanHit> Join(Entries& entries, size_t first, size_t last) {
  std::vector<ScanHit> joined;
  for (size_t i = first; i <= last; ++i)
    joined.insert(joined.end(), entries[i].hits.begin(), entries[i].hits.end());
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(first),
                entries.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  return joined;
}

}  // namespace

std::vector<std::vector<ScanHit>> TakeClosedGroups(FileRecordGroups& groups, std::span<const ScanHit> chunk_hits,
                                                   uint64_t chunk_lba, uint32_t file_records,
                                                   const std::function<bool(uint64_t chunk_lba)>& chunk_done) {
  std::vector<std::vector<ScanHit>> used;
  Entries& entries = groups.entries;
  if (file_records != 0) {
    FileRecordGroupEntry entry;
    entry.chunk_lba = chunk_lba;
    for (const ScanHit& h : chunk_hits)
      if (h.kind == StructKind::kNtfsFileRecord) entry.hits.push_back(h);
    auto at = std::upper_bound(entries.begin(), entries.end(), chunk_lba,
                               [](uint64_t lba, const FileRecordGroupEntry& e) { return lba < e.chunk_lba; });
    // upper_bound keeps the entries ordered by chunk LBA, and a second entry with the same LBA
    // goes after the first.
    entries.insert(at, std::move(entry));
    return used;
  }
  if (entries.empty()) return used;

  // The group just before this chunk.
  if (chunk_lba != 0 && chunk_lba >= entries.front().chunk_lba && chunk_lba >= kChunkSectors) {
    auto last = FindChunk(entries, chunk_lba - kChunkSectors);
    if (last != entries.end()) {
      size_t end = static_cast<size_t>(last - entries.begin());
      size_t begin = end;
      while (begin > 0 && entries[begin - 1].chunk_lba + kChunkSectors == entries[begin].chunk_lba) --begin;
      used.push_back(Join(entries, begin, end));
    }
  }
  // The group just after it, used only when nothing can follow it any more.
  if (!entries.empty() && chunk_lba < entries.back().chunk_lba) {
    // The entry is looked up after the first Join has erased entries, so the positions are fresh.
    auto first = FindChunk(entries, chunk_lba + kChunkSectors);
    if (first != entries.end()) {
      size_t begin = static_cast<size_t>(first - entries.begin());
      size_t end = begin;
      while (end + 1 < entries.size() && entries[end].chunk_lba + kChunkSectors == entries[end + 1].chunk_lba) ++end;
      // The run after is joined only when the chunk right after its last entry is done. Without
      // chunk_done it is taken at once.
      if (!chunk_done || chunk_done(entries[end].chunk_lba + kChunkSectors)) used.push_back(Join(entries, begin, end));
    }
  }
  return used;
}

}  // namespace trovium
