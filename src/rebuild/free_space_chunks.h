#pragma once
// The chunks that the deep scan reads in the deleted-file and recycle-bin
// modes: those of the scanned volume that hold free clusters. exFAT: every
// chunk. FAT16/FAT32: chunks partly before the data area, chunks reaching the
// volume's last sector, and chunks with a free FAT entry; only the edge rules
// when the FAT could not be loaded. NTFS: chunks in which a cluster that
// really overlaps them is clear in the volume bitmap; none when the bitmap
// could not be loaded. Chunks beginning after the volume's last sector are
// never listed.

#include <cstdint>
#include <vector>

#include "rebuild/free_clusters.h"

namespace trovium {

// `map`: the volume's free-space map as LoadFreeSpaceMap left it (on failure
// its fs_kind and geometry may still be filled in); `loaded`: its result.
// The volume is [start_lba, start_lba + sector_count). Chunk LBAs ascending.
std::vector<uint64_t> FreeSpaceChunkList(const FreeSpaceMap& map, bool loaded, uint64_t start_lba,
                                         uint64_t sector_count);

}  // namespace trovium
