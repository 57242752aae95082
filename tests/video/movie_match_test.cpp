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

#include "common/test_support.h"
#include "video/moov_parse.h"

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

// File bytes [begin, end) stand at sector `lba`.
struct Piece {
  uint64_t begin = 0;
  uint64_t end = 0;
  uint64_t lba = 0;
};
using Pieces = std::vector<Piece>;

// Cuts a file at the given sector-aligned offsets and puts the pieces at the
// given sectors.
Pieces CutFile(uint64_t size, std::vector<uint64_t> cuts, const std::vector<uint64_t>& lbas) {
  cuts.insert(cuts.begin(), 0);
  cuts.push_back(size);
  EXPECT_EQ(lbas.size() + 1, cuts.size());
  Pieces pieces;
  for (size_t i = 0; i + 1 < cuts.size() && i < lbas.size(); ++i) {
    EXPECT_LT(cuts[i], cuts[i + 1]);
    EXPECT_EQ(cuts[i] % kSector, 0u);
    pieces.push_back({cuts[i], cuts[i + 1], lbas[i]});
  }
  return pieces;
}

uint64_t DiskPos(const Pieces& pieces, uint64_t offset) {
  for (const Piece& p : pieces)
    if (offset >= p.begin && offset < p.end) return p.lba * kSector + (offset - p.begin);
  ADD_FAILURE() << "offset " << offset << " in no piece";
  return 0;
}

std::vector<DataExtent> Expected(const Pieces& pieces) {
  std::vector<DataExtent> out;
  for (const Piece& p : pieces) out.push_back({p.lba, RoundUp(p.end - p.begin) / kSector});
  return out;
}

// A device of noise with the pieces written on it.
Bytes DeviceWith(const Bytes& file, const Pieces& pieces, uint64_t sectors) {
  Lcg rng{3};
  Bytes device(sectors * kSector);
  for (uint8_t& c : device) c = static_cast<uint8_t>(rng.Next());
  std::vector<std::pair<uint64_t, uint64_t>> used;
  for (const Piece& p : pieces) {
    const uint64_t first = p.lba, last = p.lba + RoundUp(p.end - p.begin) / kSector;
    for (const auto& [a, b] : used) EXPECT_TRUE(last <= a || first >= b) << "pieces overlap at " << first;
    used.emplace_back(first, last);
    std::copy(file.begin() + static_cast<ptrdiff_t>(p.begin), file.begin() + static_cast<ptrdiff_t>(p.end),
              device.begin() + static_cast<ptrdiff_t>(p.lba * kSector));
  }
  return device;
}

// Reading the runs off the device gives the file, up to its last sector.
void ExpectFileBack(const Bytes& device, const std::vector<DataExtent>& runs, const Bytes& file) {
  Bytes back;
  for (const DataExtent& e : runs) {
    ASSERT_LE((e.start_lba + e.sector_count) * kSector, device.size());
    back.insert(back.end(), device.begin() + static_cast<ptrdiff_t>(e.start_lba * kSector),
                device.begin() + static_cast<ptrdiff_t>((e.start_lba + e.sector_count) * kSector));
  }
  ASSERT_EQ(back.size(), RoundUp(file.size()));
  EXPECT_TRUE(std::equal(file.begin(), file.end(), back.begin()));
}

// Where the boxes and samples of a synthetic movie stand inside the file.
struct Movie {
  uint64_t ftyp_size = 32;
  uint64_t free_size = 0;  // a "free" box ahead of the media data
  uint64_t moov_offset = 0;
  uint64_t moov_size = 3000;  // room for the sample table of 200 samples
  uint64_t mdat_offset = 0;
  uint64_t mdat_size = 0;
  std::vector<uint64_t> samples;
  uint64_t size() const { return ftyp_size + free_size + moov_size + mdat_size; }
};

// 200 video samples of camera-like sizes (a large key frame every 25th), an
// audio chunk after every fifth and `lead_audio` bytes of audio ahead of the
// first; the movie header before the media data (`header_first`) or after it.
// With `free_box`, an 8-byte "free" box stands ahead of the media data and
// the file ends 4 bytes into a sector.
Movie MakeMovie(bool header_first, uint64_t lead_audio = 600, bool free_box = false) {
  Lcg rng{7};
  Movie m;
  m.free_size = free_box ? 8 : 0;
  m.mdat_offset = m.ftyp_size + m.free_size + (header_first ? m.moov_size : 0);
  uint64_t at = m.mdat_offset + 8 + lead_audio;
  for (size_t i = 0; i < kSamples; ++i) {
    if (i == kAlignedSample) at = RoundUp(at);  // more audio ahead of it
    m.samples.push_back(at);
    at += i % 25 == 0 ? 12000 + rng.Next() % 4000 : 700 + rng.Next() % 5000;
    if (i % 5 == 4) at += 300 + rng.Next() % 900;
  }
  at += 400;  // the last audio chunk
  if (free_box) {
    const uint64_t end = at + (header_first ? 0 : m.moov_size);
    at += (kSector + 4 - end % kSector) % kSector;
  }
  m.mdat_size = at - m.mdat_offset;
  m.moov_offset = header_first ? m.ftyp_size : m.mdat_offset + m.mdat_size;
  return m;
}

void PutBox(Bytes& b, uint64_t at, uint32_t size, const char* type) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  std::copy(type, type + 4, b.begin() + static_cast<ptrdiff_t>(at + 4));
}

Bytes FileBytes(const Movie& m) {
  Lcg rng{11};
  Bytes b(m.size());
  for (uint8_t& c : b) c = static_cast<uint8_t>(rng.Next());
  PutBox(b, 0, static_cast<uint32_t>(m.ftyp_size), "ftyp");
  if (m.free_size) PutBox(b, m.mdat_offset - m.free_size, static_cast<uint32_t>(m.free_size), "free");
  PutBox(b, m.moov_offset, static_cast<uint32_t>(m.moov_size), "moov");
  PutBox(b, m.mdat_offset, static_cast<uint32_t>(m.mdat_size), "mdat");
  return b;
}

struct Layout {
  Movie movie;
  Pieces pieces;

  uint64_t DiskPos(uint64_t offset) const { return trovium::DiskPos(pieces, offset); }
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
  std::vector<DataExtent> Expected() const { return trovium::Expected(pieces); }
};

Layout Lay(const Movie& m, std::vector<uint64_t> cuts, const std::vector<uint64_t>& lbas) {
  return Layout{m, CutFile(m.size(), std::move(cuts), lbas)};
}

// The sector after the one sample `k` starts in: the first cut that leaves
// the sample's start in the earlier piece.
uint64_t AfterSample(const std::vector<uint64_t>& samples, size_t k) {
  const uint64_t cut = samples[k] / kSector * kSector + kSector;
  EXPECT_GE(samples[k + 1], cut) << "sample " << k + 1 << " would be split from its start";
  return cut;
}
uint64_t AfterSample(const Movie& m, size_t k) { return AfterSample(m.samples, k); }

void AddNoise(std::vector<uint64_t>& list, uint32_t seed, size_t count) {
  Lcg rng{seed};
  for (size_t i = 0; i < count; ++i)
    list.push_back((static_cast<uint64_t>(rng.Next()) << 8 | (rng.Next() & 0xFF)) % (kDeviceSectors * kSector));
}

void SortUnique(std::vector<uint64_t>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

void SortHits(VideoEvidence& ev) {
  auto by_position = [](const VideoBoxHit& a, const VideoBoxHit& b) { return a.position < b.position; };
  std::sort(ev.ftyps.begin(), ev.ftyps.end(), by_position);
  std::sort(ev.mdats.begin(), ev.mdats.end(), by_position);
}

// What the scan reports for the layout, among hits of another movie's boxes
// in sectors 1 to 3: every sample start in the chain list (or no chains at
// all), and a marker list that missed a few samples; both with stray positions.
VideoEvidence Evidence(const Layout& l, bool chains_found = true) {
  VideoEvidence ev;
  ev.device_sectors = kDeviceSectors;
  ev.ftyps = {{512, 24}, {l.DiskPos(0), l.movie.ftyp_size}};
  ev.mdats = {{512 + 24, 40u << 20}, {3 * 512 + 100, 5000}, {l.DiskPos(l.movie.mdat_offset), l.movie.mdat_size}};
  SortHits(ev);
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

void ExpectFileBack(const Layout& l, const std::vector<DataExtent>& runs) {
  for (const Piece& p : l.pieces) EXPECT_GT(p.lba, 3u) << "the other movie's boxes stand in sectors 1 to 3";
  const Bytes file = FileBytes(l.movie);
  ExpectFileBack(DeviceWith(file, l.pieces, kDeviceSectors), runs, file);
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
    bool free_box = false;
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
      {"a free box ahead of the media data, the header with the second piece", false,
       {{Cut::kAfterSample, 120}}, {100, 9000}, 600, true, true},
      {"header after the ftyp, one piece", true, {}, {200}},
      {"header after the ftyp, data in two pieces after it", true, {{Cut::kAfterSample, 150}}, {500, 4000}},
      {"header apart, its data in two pieces before it on the device", true,
       {{Cut::kAfterHeader, 0}, {Cut::kAfterSample, 90}}, {15000, 4, 7000}},
      {"header apart and a free box after it", true,
       {{Cut::kAfterHeader, 0}, {Cut::kAfterSample, 90}}, {15000, 4, 7000}, 600, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Movie m = MakeMovie(c.header_first, c.lead_audio, c.free_box);
    std::vector<uint64_t> cuts;
    for (auto [kind, value] : c.cuts) {
      switch (kind) {
        case Cut::kAfterSample: cuts.push_back(AfterSample(m, value)); break;
        case Cut::kBeforeHeader: cuts.push_back(m.moov_offset / kSector * kSector); break;
        case Cut::kAfterHeader: cuts.push_back(m.mdat_offset / kSector * kSector); break;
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

struct TopBox {
  uint64_t offset = 0;
  uint64_t size = 0;
};

TopBox FindTopBox(const Bytes& file, const char* type) {
  for (uint64_t at = 0; at + 8 <= file.size();) {
    const uint64_t size = uint64_t{file[at]} << 24 | uint64_t{file[at + 1]} << 16 | uint64_t{file[at + 2]} << 8 | file[at + 3];
    if (std::equal(type, type + 4, file.begin() + static_cast<ptrdiff_t>(at + 4))) return {at, size};
    if (size < 8) break;
    at += size;
  }
  ADD_FAILURE() << "no " << type;
  return {};
}

TEST(MovieMatch, RebuildsMoviesFfmpegWroteLaidInPieces) {
  ASSERT_TRUE(test::RequireTool("zstd"));
  struct Case {
    const char* name;
    bool header_apart;  // the header before the data, in a piece of its own
    bool tail_header_apart;  // the header after the data, in a piece of its own
    std::vector<uint64_t> lbas;
  };
  const Case cases[] = {
      {"mp4-tail.mp4", false, false, {40, 10}},
      {"mov-tail.mov", false, true, {30, 120, 200}},
      {"mp4-faststart.mp4", true, false, {200, 20, 100}},
  };
  constexpr uint64_t kSectors = 256;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = test::ReadFile(test::TestDataPath(std::string("video/") + c.name));
    ASSERT_GT(file.size(), 1000u);
    const TopBox ftyp = FindTopBox(file, "ftyp"), moov = FindTopBox(file, "moov"), mdat = FindTopBox(file, "mdat");
    const auto in_file = ParseMovieHeader(ByteView(file.data() + moov.offset, file.size() - moov.offset), 0);
    ASSERT_TRUE(in_file);
    std::vector<uint64_t> cuts;
    if (c.header_apart) cuts.push_back(mdat.offset / kSector * kSector);
    cuts.push_back(AfterSample(in_file->sample_offsets, 10));
    if (c.tail_header_apart) cuts.push_back(moov.offset / kSector * kSector);
    const Pieces pieces = CutFile(file.size(), cuts, c.lbas);
    const Bytes device = DeviceWith(file, pieces, kSectors);

    MoovRecord header = *in_file;
    header.position = DiskPos(pieces, moov.offset);
    VideoEvidence ev;
    ev.device_sectors = kSectors;
    ev.ftyps = {{DiskPos(pieces, 0), ftyp.size}};
    ev.mdats = {{DiskPos(pieces, mdat.offset), mdat.size}};
    for (uint64_t u : header.sample_offsets) ev.sample_lists[0].push_back(DiskPos(pieces, u));
    SortUnique(ev.sample_lists[0]);

    const std::optional<std::vector<DataExtent>> runs = RebuildMovie(header, ev);
    ASSERT_TRUE(runs);
    EXPECT_EQ(*runs, Expected(pieces));
    ExpectFileBack(device, *runs, file);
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
    SCOPED_TRACE("a first cluster apart that overlaps the samples after it");
    // The header stands after the data; the first five samples are found in
    // one place and the rest in another, so the file's first cluster stands
    // apart from both, yet the first samples lie inside that cluster.
    MoovRecord header;
    for (uint64_t i = 0; i < 40; ++i) header.sample_offsets.push_back(i < 5 ? 640 + 400 * i : 5000 + 1000 * (i - 5));
    header.moov_size = 3000;
    header.position = 3000 * kSector + 40000;
    VideoEvidence ev;
    ev.device_sectors = kDeviceSectors;
    ev.ftyps = {{100 * kSector, 32}};
    ev.mdats = {{100 * kSector + 32, 40000 - 32}};
    for (size_t i = 0; i < 40; ++i)
      ev.sample_lists[0].push_back((i < 5 ? 2000 : 3000) * kSector + header.sample_offsets[i]);
    EXPECT_FALSE(RebuildMovie(header, ev));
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
