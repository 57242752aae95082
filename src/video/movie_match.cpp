// From placed samples to the file's sector runs: find the file's "ftyp" and
// "mdat" boxes, then cut the file wherever the displacement between a
// sample's file offset and its disk position changes.

#include "video/movie_match.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

namespace trovium {
namespace {

// Positions, sizes and their sums all come from the device and may lie; 128
// bits hold any sum or difference of a few of them exactly, so a layout that
// goes negative or past the device is seen and refused instead of wrapping.
using Wide = __int128;

constexpr Wide kSector = 512;
constexpr uint64_t kMdatBelowSample = 0x100000;  // how far an "mdat" may stand before the first sample
constexpr Wide kMdatSlack = 0x1000000;           // how far an "mdat" may run past the last sample
constexpr Wide kHeadClusterSectors = 8;          // the file's first cluster when it stands apart

struct Boxes {
  VideoBoxHit ftyp;
  VideoBoxHit mdat;
};

uint64_t Lba(uint64_t position) { return position / 512; }

const VideoBoxHit* FirstFtypIn(const VideoEvidence& ev, uint64_t lba) {
  for (const VideoBoxHit& f : ev.ftyps)
    if (Lba(f.position) == lba) return &f;
  return nullptr;
}

const VideoBoxHit* LastFtypIn(const VideoEvidence& ev, uint64_t lba) {
  const VideoBoxHit* found = nullptr;
  for (const VideoBoxHit& f : ev.ftyps)
    if (Lba(f.position) == lba) found = &f;
  return found;
}

// The file's "ftyp" and "mdat": first as a header written straight after its
// "ftyp", then as an "ftyp" and "mdat" sharing the sector where the file
// would start, then as the "mdat" whose size best fits the last sample.
std::optional<Boxes> ChooseBoxes(const MoovRecord& moov, const VideoEvidence& ev, uint64_t p0) {
  const Wide r0 = Wide(p0) - Wide(moov.sample_offsets.front());
  const uint64_t header_lba = Lba(moov.position);
  const VideoBoxHit* ftyp = nullptr;
  for (const VideoBoxHit& f : ev.ftyps) {
    if (Lba(f.position) == header_lba && f.size == moov.position % 512) {
      ftyp = &f;
      break;
    }
  }
  if (ftyp) {
    const Wide expected = r0 + Wide(ftyp->size) + Wide(moov.moov_size);
    for (const VideoBoxHit& d : ev.mdats)
      if (Wide(d.position) == expected) return Boxes{*ftyp, d};
    const VideoBoxHit* below = nullptr;
    for (const VideoBoxHit& d : ev.mdats)
      if (d.position < p0 && p0 - d.position < kMdatBelowSample) below = &d;
    if (!below) return std::nullopt;
    return Boxes{*ftyp, *below};
  }

  if (r0 >= 0) {
    const uint64_t start_lba = static_cast<uint64_t>(r0 / kSector);
    if (const VideoBoxHit* f = FirstFtypIn(ev, start_lba)) {
      for (const VideoBoxHit& d : ev.mdats)
        if (Lba(d.position) == start_lba) return Boxes{*f, d};
    }
  }

  const Wide last_offset = Wide(moov.sample_offsets.back());
  const VideoBoxHit* best = nullptr;
  Wide best_excess = 0;
  for (const VideoBoxHit& d : ev.mdats) {
    const Wide excess = Wide(d.size) - last_offset;
    if (excess <= 0 || excess >= kMdatSlack || (best && excess >= best_excess)) continue;
    if (!FirstFtypIn(ev, Lba(d.position))) continue;
    best = &d;
    best_excess = excess;
  }
  if (!best) return std::nullopt;
  return Boxes{*LastFtypIn(ev, Lba(best->position)), *best};
}

// The file's sector runs in file order, or nothing when any run would start
// before the device, hold no sectors, or end past the device.
std::optional<std::vector<DataExtent>> Fragments(const MoovRecord& moov, const Boxes& boxes,
                                                 std::span<const uint64_t> p, uint64_t device_sectors) {
  const std::vector<uint64_t>& u = moov.sample_offsets;
  const size_t n = u.size();
  const auto r = [&](size_t i) { return Wide(p[i]) - Wide(u[i]); };
  bool sound = true;
  const auto sector_of = [&](Wide position) {
    if (position < 0) sound = false;
    return position / kSector;
  };
  std::vector<std::pair<Wide, Wide>> runs;  // start, count

  const Wide lf = Lba(boxes.ftyp.position);
  const Wide lm = Lba(moov.position);
  const Wide ld = Lba(boxes.mdat.position);
  const Wide ftyp_size = boxes.ftyp.size;
  const Wide moov_size = moov.moov_size;
  const bool header_first = lf == lm;
  if (!header_first && lf != ld) return std::nullopt;  // no box choice leaves them apart
  // Where the "mdat" stands in the file, measured rather than taken as the
  // sum of the boxes before it: writers put a small "free" or "wide" box
  // ahead of it, and those bytes would go missing from the file's end.
  const Wide mdat_offset = header_first ? Wide(boxes.mdat.position) - r(0)
                                        : Wide(boxes.mdat.position) - Wide(boxes.ftyp.position);
  if (mdat_offset < ftyp_size + (header_first ? moov_size : 0)) return std::nullopt;
  Wide current = lf;
  if (header_first) {
    // Header after the ftyp: when the media data does not follow on, the
    // sectors before the one holding the "mdat" are a fragment of their own.
    if (lf * kSector + mdat_offset != Wide(boxes.mdat.position)) {
      runs.emplace_back(lf, mdat_offset / kSector);
      current = ld;
    }
  } else {
    // Header after the data: when the first sample is not where the ftyp's
    // sector puts it, the file's first cluster stands apart.
    const Wide start = sector_of(r(0));
    if (start != lf) {
      runs.emplace_back(lf, kHeadClusterSectors);
      current = start + kHeadClusterSectors;
    }
  }

  // A change of displacement between two samples is a cut: the earlier piece
  // ends with the sector holding the earlier sample's start, and the later
  // piece starts at the sector after the one that sample would take in it.
  // (Rounding the start up instead would drop a sample that begins exactly on
  // a sector boundary.)
  for (size_t i = 0; i + 1 < n; ++i) {
    if (r(i) == r(i + 1)) continue;
    const Wide end = sector_of(Wide(p[i])) + 1;
    runs.emplace_back(current, end - current);
    current = sector_of(Wide(u[i]) + r(i + 1)) + 1;
  }

  const Wide file_size = mdat_offset + Wide(boxes.mdat.size) + (header_first ? 0 : moov_size);
  if (file_size <= Wide(u[n - 1])) return std::nullopt;  // the boxes end before the last sample
  const Wide end = Wide(p[n - 1]) + (file_size - Wide(u[n - 1]));
  runs.emplace_back(current, (end + kSector - 1) / kSector - current);

  if (!header_first) {
    // Header after the data but not where the last piece would hold it: its
    // sectors come off the end of that piece and follow from where it lies.
    const Wide start = runs.back().first;
    const Wide count = runs.back().second;
    const bool holds_header = start <= lm && lm < start + count;
    if (!holds_header && count * kSector > moov_size) {
      const Wide sectors = (Wide(moov.position % 512) + moov_size + kSector - 1) / kSector;
      runs.back().second -= sectors;
      runs.emplace_back(lm, sectors);
    }
  }
  if (!sound) return std::nullopt;

  std::vector<DataExtent> extents;
  extents.reserve(runs.size());
  for (const auto& [start, count] : runs) {
    if (start < 0 || count <= 0 || start + count > Wide(device_sectors)) return std::nullopt;
    extents.push_back({static_cast<uint64_t>(start), static_cast<uint64_t>(count)});
  }
  return extents;
}

}  // namespace

std::optional<std::vector<DataExtent>> RebuildMovie(const MoovRecord& moov, const VideoEvidence& evidence) {
  const size_t n = moov.sample_offsets.size();
  if (n == 0) return std::nullopt;
  for (const std::vector<uint64_t>& list : evidence.sample_lists) {
    if (list.size() < n - n / 2) continue;  // fewer than half as many positions as samples
    const std::optional<std::vector<uint64_t>> placed = PlaceMovieSamples(moov.sample_offsets, list);
    if (!placed) continue;
    const std::optional<Boxes> boxes = ChooseBoxes(moov, evidence, placed->front());
    if (!boxes) return std::nullopt;
    return Fragments(moov, *boxes, *placed, evidence.device_sectors);
  }
  return std::nullopt;
}

std::string RebuiltVideoExtension(std::string_view local_name) {
  const size_t at = local_name.find("MP4");
  return at != std::string_view::npos && at != 0 ? "mp4" : "mov";
}

std::string RebuiltVideoName(uint64_t first_lba, std::string_view extension) {
  char hex[24];
  std::snprintf(hex, sizeof hex, "0x%" PRIx64 ".", first_lba);
  return std::string(hex).append(extension);
}

}  // namespace trovium
