#pragma once
// Rebuilding a fragmented MOV/MP4 from what the video scan found on the
// device: the movie header's sample offsets (where each video sample stood in
// the file as written) are laid over sample positions found by content, and
// where the displacement between the two changes, the file was cut into a new
// fragment. The result is the file as a list of sector runs.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/file_record.h"
#include "video/moov_record.h"

namespace trovium {

// A box header found by the scan: "ftyp" (position = its sector's first byte,
// since only sector-aligned ftyp boxes are kept; size = the box size) or
// "mdat" (position = the header's byte on the device; size = the box size).
struct VideoBoxHit {
  uint64_t position = 0;
  uint64_t size = 0;
};

// Everything the rebuild reads, in hit order (chunks ascending, positions
// ascending within a chunk).
struct VideoEvidence {
  std::vector<VideoBoxHit> ftyps;
  std::vector<VideoBoxHit> mdats;
  // Absolute byte positions of samples found by content, sorted ascending,
  // without duplicates, in the order the lists are tried: sample chains,
  // value-2 markers, value-32/36/40 markers, 00 00 01 markers.
  std::array<std::vector<uint64_t>, 4> sample_lists;
  uint64_t device_sectors = 0;
};

// Disk positions for every sample of `movie` (file offsets, ascending) found
// in `disk` (sorted positions), or nothing when the list does not match.
std::optional<std::vector<uint64_t>> PlaceMovieSamples(std::span<const uint64_t> movie,
                                                       std::span<const uint64_t> disk);

// The sector runs of the file whose movie header is `moov`, in file order, or
// nothing when no list matches, no ftyp/mdat pair fits, or the placement is
// impossible (a position before the device, past its end, or a run of no sectors).
std::optional<std::vector<DataExtent>> RebuildMovie(const MoovRecord& moov, const VideoEvidence& evidence);

// "mp4" when `local_name` holds "MP4" at a position other than its first
// character, else "mov".
std::string RebuiltVideoExtension(std::string_view local_name);

// "0x%x.ext" from the first fragment's LBA, with all its digits when it does
// not fit in 32 bits.
std::string RebuiltVideoName(uint64_t first_lba, std::string_view extension);

}  // namespace trovium
