// Movies laid on a synthetic device in one to three pieces, as a camera and a
// file system leave them, then rebuilt from the sample positions a scan would
// report there: the runs must name exactly the sectors the file was laid on,
// and reading them must give the file back.

#include "video/movie_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace trovium {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kSector = 512;
constexpr uint64_t kDeviceSectors = 32768;  // 16 MiB
constexpr size_t kSamples = 200;
constexpr size_t kAlignedSample = 100;  // starts exactly on a sector boundary

uint64_t RoundUp(uint64_t v) { return (v + kSector - 1) / kSector * kSector; }

struct Lcg {
  uint64_t state;
  uint32_t Next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state >> 33);
  }
};

// Where the boxes and samples of a movie stand inside the file.
struct Movie {
  uint64_t ftyp_size = 32;
  uint64_t moov_offset = 0;
  uint64_t moov_size = 3000;  // room for the sample table of 200 samples
  uint64_t mdat_offset = 0;
  uint64_t mdat_size = 0;
  std::vector<uint64_t> samples;
  uint64_t size() const { return ftyp_size + moov_size + mdat_size; }
};

// 200 video samples of camera-like sizes (a large key frame every 25th), an
// audio chunk after every fifth and `lead_audio` bytes of audio ahead of the
// first; the movie header before the media data (`header_first`) or after it.
Movie MakeMovie(bool header_first, uint64_t lead_audio = 600) {
  Lcg rng{7};
  Movie m;
  m.mdat_offset = header_first ? m.ftyp_size + m.moov_size : m.ftyp_size;
  uint64_t at = m.mdat_offset + 8 + lead_audio;
  for (size_t i = 0; i < kSamples; ++i) {
    if (i == kAlignedSample) at = RoundUp(at);  // more audio ahead of it
    m.samples.push_back(at);
    at += i % 25 == 0 ? 12000 + rng.Next() % 4000 : 700 + rng.Next() % 5000;
    if (i % 5 == 4) at += 300 + rng.Next() % 900;
  }
  at += 400;  // the last audio chunk
  m.mdat_size = at - m.mdat_offset;
  m.moov_offset = header_first ? m.ftyp_size : m.mdat_offset + m.mdat_size;
  return m;
}

void Put32(Bytes& b, uint64_t at, uint32_t v, const char* type) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  std::copy(type, type + 4, b.begin() + static_cast<ptrdiff_t>(at + 4));
}

Bytes FileBytes(const Movie& m) {
  Lcg rng{11};
  Bytes b(m.size());
  for (uint8_t& c : b) c = static_cast<uint8_t>(rng.Next());
  Put32(b, 0, static_cast<uint32_t>(m.ftyp_size), "ftyp");
  Put32(b, m.moov_offset, static_cast<uint32_t>(m.moov_size), "moov");
  Put32(b, m.mdat_offset, static_cast<uint32_t>(m.mdat_size), "mdat");
  return b;
}

// File bytes [begin, end) stand at sector `lba`.
struct Piece {
  uint64_t begin = 0;
  uint64_t end = 0;
  uint64_t lba = 0;
};

struct Layout {
  Movie movie;
  std::vector<Piece> pieces;  // in file order

  uint64_t DiskPos(uint64_t offset) const {
    for (const Piece& p : pieces)
      if (offset >= p.begin && offset < p.end) return p.lba * kSector + (offset - p.begin);
    ADD_FAILURE() << "offset " << offset << " in no piece";
    return 0;
  }
  std::vector<uint64_t> SamplePositions() const {
    std::vector<uint64_t> out;
    for (uint64_t u : movie.samples) out.push_back(DiskPos(u));
    return out;
  }
  MoovRecord Header() const {
    MoovRecord r;
    r.position = DiskPos(movie.moov_offset);
    r.moov_size = static_cast<uint32_t>(movie.moov_size);
    r.sample_offsets = movie.samples;
    return r;
  }
  std::vector<DataExtent> Expected() const {
    std::vector<DataExtent> out;
    for (const Piece& p : pieces) out.push_back({p.lba, RoundUp(p.end - p.begin) / kSector});
    return out;
  }
};

// Cuts the file at the given (sector-aligned) offsets and puts the pieces at
// the given sectors.
Layout Lay(const Movie& m, std::vector<uint64_t> cuts, const std::vector<uint64_t>& lbas) {
  Layout l{m, {}};
  cuts.insert(cuts.begin(), 0);
  cuts.push_back(m.size());
  EXPECT_EQ(lbas.size() + 1, cuts.size());
  for (size_t i = 0; i + 1 < cuts.size() && i < lbas.size(); ++i) {
    EXPECT_LT(cuts[i], cuts[i + 1]);
    l.pieces.push_back({cuts[i], cuts[i + 1], lbas[i]});
  }
  return l;
}

// The sector after the one sample `k` starts in: the first cut that leaves
// the sample's start in the earlier piece.
uint64_t AfterSample(const Movie& m, size_t k) {
  const uint64_t cut = m.samples[k] / kSector * kSector + kSector;
  EXPECT_GE(m.samples[k + 1], cut) << "sample " << k + 1 << " would be split from its start";
  return cut;
}

void AddNoise(std::vector<uint64_t>& list, uint32_t seed, size_t count) {
  Lcg rng{seed};
  for (size_t i = 0; i < count; ++i)
    list.push_back((static_cast<uint64_t>(rng.Next()) << 8 | (rng.Next() & 0xFF)) % (kDeviceSectors * kSector));
}

void SortUnique(std::vector<uint64_t>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

// What the scan reports for the layout, among hits of another movie's boxes:
// every sample start in the chain list (or no chains at all), and a marker
// list that missed a few samples; both with stray positions.
VideoEvidence Evidence(const Layout& l, bool chains_found = true) {
  VideoEvidence ev;
  ev.device_sectors = kDeviceSectors;
  ev.ftyps = {{512, 24}, {l.DiskPos(0), l.movie.ftyp_size}};
  ev.mdats = {{512 + 24, 40u << 20}, {3 * 512 + 100, 5000}, {l.DiskPos(l.movie.mdat_offset), l.movie.mdat_size}};
  auto by_position = [](const VideoBoxHit& a, const VideoBoxHit& b) { return a.position < b.position; };
  std::sort(ev.ftyps.begin(), ev.ftyps.end(), by_position);
  std::sort(ev.mdats.begin(), ev.mdats.end(), by_position);

  const std::vector<uint64_t> positions = l.SamplePositions();
  if (chains_found) {
    ev.sample_lists[0] = positions;
    AddNoise(ev.sample_lists[0], 5, 500);
    SortUnique(ev.sample_lists[0]);
  }
  for (size_t i = 0; i < positions.size(); ++i)
    if (i % 37 != 20) ev.sample_lists[1].push_back(positions[i]);
  AddNoise(ev.sample_lists[1], 6, 3000);
  SortUnique(ev.sample_lists[1]);
  return ev;
}

Bytes Device(const Layout& l) {
  Lcg rng{3};
  Bytes device(kDeviceSectors * kSector);
  for (uint8_t& c : device) c = static_cast<uint8_t>(rng.Next());
  const Bytes file = FileBytes(l.movie);
  std::vector<std::pair<uint64_t, uint64_t>> used;
  for (const Piece& p : l.pieces) {
    const uint64_t first = p.lba, last = p.lba + RoundUp(p.end - p.begin) / kSector;
    for (const auto& [a, b] : used) EXPECT_TRUE(last <= a || first >= b) << "pieces overlap at " << first;
    EXPECT_GT(first, 3u) << "the other movie's boxes stand in sectors 1 to 3";
    used.emplace_back(first, last);
    std::copy(file.begin() + static_cast<ptrdiff_t>(p.begin), file.begin() + static_cast<ptrdiff_t>(p.end),
              device.begin() + static_cast<ptrdiff_t>(p.lba * kSector));
  }
  return device;
}

// Reading the runs off the device gives the file, up to its last sector.
void ExpectFileBack(const Layout& l, const std::vector<DataExtent>& runs) {
  const Bytes device = Device(l);
  const Bytes file = FileBytes(l.movie);
  Bytes back;
  for (const DataExtent& e : runs) {
    ASSERT_LE((e.start_lba + e.sector_count) * kSector, device.size());
    back.insert(back.end(), device.begin() + static_cast<ptrdiff_t>(e.start_lba * kSector),
                device.begin() + static_cast<ptrdiff_t>((e.start_lba + e.sector_count) * kSector));
  }
  ASSERT_EQ(back.size(), RoundUp(file.size()));
  EXPECT_TRUE(std::equal(file.begin(), file.end(), back.begin()));
}

enum class Cut { kAfterSample, kBeforeHeader, kAfterHeader, kAt };

TEST(MovieMatch, RebuildsTheSectorsTheFileWasLaidOn) {
  struct Case {
    const char* name;
    bool header_first;
    std::vector<std::pair<Cut, uint64_t>> cuts;
    std::vector<uint64_t> lbas;
    uint64_t lead_audio = 600;
    bool chains_found = true;
  };
  const Case cases[] = {
      {"header after the data, one piece", false, {}, {100}},
      {"two pieces, the header with the second", false, {{Cut::kAfterSample, 120}}, {100, 9000}},
      {"three pieces, the middle one first on the device", false,
       {{Cut::kAfterSample, 60}, {Cut::kAfterSample, 140}}, {5000, 200, 12000}},
      {"two data pieces and the header apart", false,
       {{Cut::kAfterSample, 120}, {Cut::kBeforeHeader, 0}}, {100, 6000, 14000}},
      {"the file's first cluster apart from its samples", false, {{Cut::kAt, 4096}}, {300, 2000}, 5000},
      {"a cut after a sample that starts on a sector boundary", false,
       {{Cut::kAfterSample, kAlignedSample}}, {100, 9000}},
      {"only the marker list that missed some samples", false, {{Cut::kAfterSample, 120}}, {100, 9000}, 600, false},
      {"header after the ftyp, one piece", true, {}, {200}},
      {"header after the ftyp, data in two pieces after it", true, {{Cut::kAfterSample, 150}}, {500, 4000}},
      {"header apart, its data in two pieces before it on the device", true,
       {{Cut::kAfterHeader, 0}, {Cut::kAfterSample, 90}}, {15000, 4, 7000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Movie m = MakeMovie(c.header_first, c.lead_audio);
    std::vector<uint64_t> cuts;
    for (auto [kind, value] : c.cuts) {
      switch (kind) {
        case Cut::kAfterSample: cuts.push_back(AfterSample(m, value)); break;
        case Cut::kBeforeHeader: cuts.push_back(m.moov_offset / kSector * kSector); break;
        case Cut::kAfterHeader: cuts.push_back((m.ftyp_size + m.moov_size) / kSector * kSector); break;
        case Cut::kAt: cuts.push_back(value); break;
      }
    }
    const Layout l = Lay(m, cuts, c.lbas);
    const std::optional<std::vector<DataExtent>> runs = RebuildMovie(l.Header(), Evidence(l, c.chains_found));
    ASSERT_TRUE(runs);
    EXPECT_EQ(*runs, l.Expected());
    ExpectFileBack(l, *runs);
  }
}

TEST(MovieMatch, SampleOffsetsAndMediaDataPastFourGiB) {
  const Movie m = MakeMovie(false, 5ull << 30);  // 5 GiB of other media ahead of the video
  const Layout l = Lay(m, {AfterSample(m, 120)}, {100, (6ull << 30) / kSector});
  VideoEvidence ev = Evidence(l);
  ev.device_sectors = 16ull << 21;  // 16 GiB
  const std::optional<std::vector<DataExtent>> runs = RebuildMovie(l.Header(), ev);
  ASSERT_TRUE(runs);
  EXPECT_EQ(*runs, l.Expected());
}

TEST(MovieMatch, ListWithFewerPositionsThanHalfTheSamplesIsNotTried) {
  // The movie at sector 100, and a copy of it at sector 20000 whose chain
  // list holds only its first samples.
  const Movie m = MakeMovie(false);
  const Layout original = Lay(m, {}, {100});
  const Layout copy = Lay(m, {}, {20000});
  for (size_t held : {kSamples / 2 - 1, kSamples / 2}) {
    SCOPED_TRACE(held);
    VideoEvidence ev = Evidence(original);
    ev.ftyps.push_back({copy.DiskPos(0), m.ftyp_size});
    ev.mdats.push_back({copy.DiskPos(m.mdat_offset), m.mdat_size});
    std::sort(ev.ftyps.begin(), ev.ftyps.end(), [](auto& a, auto& b) { return a.position < b.position; });
    std::sort(ev.mdats.begin(), ev.mdats.end(), [](auto& a, auto& b) { return a.position < b.position; });
    const std::vector<uint64_t> copied = copy.SamplePositions();
    ev.sample_lists[2] = ev.sample_lists[0];
    ev.sample_lists[0].assign(copied.begin(), copied.begin() + static_cast<ptrdiff_t>(held));
    ev.sample_lists[1].clear();

    const std::optional<std::vector<DataExtent>> runs = RebuildMovie(original.Header(), ev);
    ASSERT_TRUE(runs);
    if (held < kSamples / 2) {
      EXPECT_EQ(*runs, original.Expected());
    } else {
      // The copy's samples, closed by the header the scan found at the original.
      const uint64_t header_sectors = RoundUp(m.moov_offset % kSector + m.moov_size) / kSector;
      const std::vector<DataExtent> want = {
          {20000, RoundUp(m.size()) / kSector - header_sectors},
          {original.DiskPos(m.moov_offset) / kSector, header_sectors}};
      EXPECT_EQ(*runs, want);
    }
  }
}

TEST(MovieMatch, TablesOfFewerThanEightSamplesNeverMatch) {
  const Movie m = MakeMovie(false);
  const Layout l = Lay(m, {}, {100});
  const std::vector<uint64_t> disk = l.SamplePositions();
  for (size_t n = 0; n <= 8; ++n) {
    SCOPED_TRACE(n);
    const std::span<const uint64_t> movie(m.samples.data(), n);
    const std::optional<std::vector<uint64_t>> placed = PlaceMovieSamples(movie, disk);
    if (n < 8) {
      EXPECT_FALSE(placed);
    } else {
      ASSERT_TRUE(placed);
      EXPECT_EQ(*placed, std::vector<uint64_t>(disk.begin(), disk.begin() + 8));
    }
  }
  MoovRecord seven = l.Header();
  seven.sample_offsets.resize(7);
  EXPECT_FALSE(RebuildMovie(seven, Evidence(l)));
}

TEST(MovieMatch, MatchMustStartAmongTheFirstFiftySamples) {
  const Movie m = MakeMovie(false);
  const std::vector<uint64_t> truth = Lay(m, {}, {100}).SamplePositions();
  // Anchors are tried at samples 1, 4, 7, ...: the list's first sample is
  // where the match starts.
  const std::pair<size_t, bool> cases[] = {{0, true}, {49, true}, {52, false}, {61, false}};
  for (auto [first_listed, matches] : cases) {
    SCOPED_TRACE(first_listed);
    const std::vector<uint64_t> disk(truth.begin() + static_cast<ptrdiff_t>(first_listed), truth.end());
    const std::optional<std::vector<uint64_t>> placed = PlaceMovieSamples(m.samples, disk);
    ASSERT_EQ(placed.has_value(), matches);
    if (matches) {
      EXPECT_EQ(*placed, truth);
    }
  }
}

TEST(MovieMatch, PlacementsOutsideTheDeviceAreRefused) {
  const Movie m = MakeMovie(false);
  // The list holds every sample but the first 1024 bytes earlier than the
  // file offsets say: the first sample would stand before the device.
  ASSERT_LT(m.samples[0], 1024u);
  ASSERT_GE(m.samples[1], 1024u);
  std::vector<uint64_t> early;
  for (size_t i = 1; i < m.samples.size(); ++i) early.push_back(m.samples[i] - 1024);
  EXPECT_FALSE(PlaceMovieSamples(m.samples, early));
  std::vector<uint64_t> in_place(m.samples.begin(), m.samples.end());
  EXPECT_TRUE(PlaceMovieSamples(m.samples, in_place));

  // A damaged 64-bit chunk offset that no file reaches.
  std::vector<uint64_t> damaged = m.samples;
  damaged.back() = (1ull << 63) + 5;
  EXPECT_FALSE(PlaceMovieSamples(damaged, in_place));
}

TEST(MovieMatch, LayoutsThatCannotBeReadAreRefused) {
  const Movie tail = MakeMovie(false);
  const Layout two = Lay(tail, {AfterSample(tail, 120)}, {100, 9000});
  const uint64_t end = two.Expected().back().start_lba + two.Expected().back().sector_count;
  {
    SCOPED_TRACE("the last run ends with the device");
    VideoEvidence ev = Evidence(two);
    ev.device_sectors = end;
    EXPECT_TRUE(RebuildMovie(two.Header(), ev));
    ev.device_sectors = end - 1;
    EXPECT_FALSE(RebuildMovie(two.Header(), ev));
  }
  {
    SCOPED_TRACE("media data that ends before its last sample");
    VideoEvidence ev = Evidence(two);
    for (VideoBoxHit& d : ev.mdats)
      if (d.position == two.DiskPos(tail.mdat_offset)) d.size = 100;
    EXPECT_FALSE(RebuildMovie(two.Header(), ev));
  }
  {
    SCOPED_TRACE("a header apart whose size leaves it no sector");
    const Movie first = MakeMovie(true);
    const uint64_t header_end = (first.ftyp_size + first.moov_size) / kSector * kSector;
    const Layout apart = Lay(first, {header_end}, {15000, 4});
    MoovRecord header = apart.Header();
    EXPECT_TRUE(RebuildMovie(header, Evidence(apart)));
    header.moov_size = 400;  // ftyp and header in less than one sector
    EXPECT_FALSE(RebuildMovie(header, Evidence(apart)));
  }
}

TEST(MovieMatch, ExtensionFollowsTheLocalName) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "mov"}, {"MP4x", "mov"}, {"MP4", "mov"}, {"xMP4", "mp4"}, {"zh_CN.MP4", "mp4"}, {"xmp4", "mov"}};
  for (auto [local, ext] : cases) EXPECT_EQ(RebuiltVideoExtension(local), ext) << local;
}

TEST(MovieMatch, NameCarriesEveryDigitOfTheFirstSector) {
  EXPECT_EQ(RebuiltVideoName(0, "mov"), "0x0.mov");
  EXPECT_EQ(RebuiltVideoName(0xABCDEF, "mp4"), "0xabcdef.mp4");
  EXPECT_EQ(RebuiltVideoName(0xFFFFFFFF, "mov"), "0xffffffff.mov");
  // Two movies 2 TiB apart on a large device keep apart names.
  EXPECT_EQ(RebuiltVideoName(0x100000010, "mov"), "0x100000010.mov");
  EXPECT_NE(RebuiltVideoName(0x100000010, "mov"), RebuiltVideoName(0x10, "mov"));
}

}  // namespace
}  // namespace trovium
