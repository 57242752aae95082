// The movie-header parser against movies ffmpeg wrote (every video sample
// offset compared with ffprobe's packet positions) and against hand-made
// boxes whose counts, sizes and runs lie.

#include "video/moov_parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "core/time_text.h"

namespace trovium {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes `v` big-endian, most significant byte first, as box fields are stored; 0x00001F40 becomes
// 00 00 1F 40.
void Put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
void Put64(Bytes& b, uint64_t v) {
  Put32(b, static_cast<uint32_t>(v >> 32));
  Put32(b, static_cast<uint32_t>(v));
}
// The size field counts the 8-byte header as well as the payload, so an empty payload gives size
// 8; `type` must point at four readable characters.
Bytes Box(const char* type, const Bytes& payload) {
  Bytes b;
  Put32(b, static_cast<uint32_t>(payload.size() + 8));
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
// Version/flags word followed by 32-bit values.
Bytes Full(uint8_t version, std::initializer_list<uint32_t> words) {
  Bytes b = {version, 0, 0, 0};
  for (uint32_t w : words) Put32(b, w);
  return b;
}

// The payload is a zero version/flags word, a zero pre-defined word, the four-character handler
// type, then 13 zero bytes: three reserved words and the terminator of an empty name.
Bytes Handler(const char* kind) {
  Bytes p = Full(0, {0});
  p.insert(p.end(), kind, kind + 4);
  for (int i = 0; i < 13; ++i) p.push_back(0);
  return Box("hdlr", p);
}
// stsc entries as (first chunk, samples per chunk) pairs.
Bytes Stsc(std::vector<std::pair<uint32_t, uint32_t>> runs, uint32_t count_override = 0) {
  // A `count_override` of 0 writes the real number of runs; any other value lets a test declare
  // more entries than are written. Each entry also carries sample description index 1.
  Bytes p = Full(0, {count_override ? count_override : static_cast<uint32_t>(runs.size())});
  for (auto [first, n] : runs) {
    Put32(p, first);
    Put32(p, n);
    Put32(p, 1);
  }
  return Box("stsc", p);
}
Bytes Stsz(std::vector<uint32_t> sizes, uint32_t count_override = 0) {
  // The first word is a sample size of 0, which says a per-sample size table follows; the count is
  // the second word.
  Bytes p = Full(0, {0, count_override ? count_override : static_cast<uint32_t>(sizes.size())});
  for (uint32_t s : sizes) Put32(p, s);
  return Box("stsz", p);
}
// A nonzero size with no table: `count` samples, each `size` bytes long.
Bytes StszConstant(uint32_t size, uint32_t count) { return Box("stsz", Full(0, {size, count})); }
Bytes Stco(std::vector<uint32_t> offsets, uint32_t count_override = 0) {
  Bytes p = Full(0, {count_override ? count_override : static_cast<uint32_t>(offsets.size())});
  for (uint32_t o : offsets) Put32(p, o);
  return Box("stco", p);
}
Bytes Co64(std::vector<uint64_t> offsets, uint32_t count_override = 0) {
  Bytes p = Full(0, {count_override ? count_override : static_cast<uint32_t>(offsets.size())});
  for (uint64_t o : offsets) Put64(p, o);
  return Box("co64", p);
}
Bytes Track(const char* kind, const Bytes& stbl_children) {
  // mdhd version 0 words: creation 0, modification 0, time scale 1000, duration 3000 (3 s), then a
  // zero language word.
  const Bytes mdhd = Box("mdhd", Full(0, {0, 0, 1000, 3000, 0}));
  return Box("trak", Box("mdia", Cat({mdhd, Handler(kind), Box("minf", Box("stbl", stbl_children))})));
}
// mvhd version 0: creation 3,800,000,000 s after 1904, time scale 1000, 7.5 s.
Bytes Mvhd() { return Box("mvhd", Full(0, {3800000000u, 0, 1000, 7500})); }
Bytes Moov(std::initializer_list<Bytes> children) { return Box("moov", Cat(children)); }

// Six samples in two chunks: 3 at 1000 and 3 at 5000.
Bytes GoodTables() {
  return Cat({Stsc({{1, 3}}), Stsz({10, 20, 30, 40, 50, 60}), Stco({1000, 5000})});
}
// Traced from GoodTables: the chunk at 1000 holds 1000, 1000+10 = 1010, 1010+20 = 1030; the chunk
// at 5000 holds 5000, 5000+40 = 5040, 5040+50 = 5090.
const std::vector<uint64_t> kGoodOffsets = {1000, 1010, 1030, 5000, 5040, 5090};

std::optional<MoovRecord> Parse(const Bytes& b, uint64_t position = 0) {
  return ParseMovieHeader(ByteView(b.data(), b.size()), position);
}

// Sets TZ for its scope and restores it, or unsets it if it was absent, on destruction. tzset
// makes the C library reread the variable, since the expected creation times depend on the local
// zone.
class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~LocalZone() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(MoovParse, HandMadeHeaderGivesItsRecord) {
  LocalZone utc("UTC0");
  const Bytes moov = Moov({Mvhd(), Track("vide", GoodTables())});
  // The position needs more than 32 bits, so getting it back unchanged shows it is carried whole.
  const auto r = Parse(moov, 0x12345678900ull);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->position, 0x12345678900ull);
  EXPECT_EQ(r->moov_size, moov.size());
  EXPECT_EQ(r->sample_offsets, kGoodOffsets);
  // The last time met is the track's mdhd (3 s); its creation time is 0.
  EXPECT_EQ(r->duration_seconds, 3u);
  EXPECT_EQ(r->created, 0u);
  // With the track's times taken out, the movie's own are used:
  // 3,800,000,000 - 2,082,873,600 = 1,717,126,400 s = 2024-05-31 03:33:20 UTC.
  Bytes no_mdhd = Moov({Mvhd(), Box("trak", Box("mdia", Cat({Handler("vide"),
                                                            Box("minf", Box("stbl", GoodTables()))})))});
  const auto m = Parse(no_mdhd);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->duration_seconds, 7u);
  EXPECT_EQ(m->created, PackTime(2024, 5, 31, 3, 33, 20));
}

TEST(MoovParse, VersionOneTimesAreReadAtTheirOwnPlaces) {
  LocalZone utc("UTC0");
  Bytes p = {1, 0, 0, 0};
  Put64(p, 3800000000ull);  // created
  Put64(p, 1);              // modified
  Put32(p, 600);            // time scale
  Put64(p, 600ull * 90);    // duration: 90 s
  const auto r = Parse(Moov({Box("mvhd", p), Track("vide", GoodTables())}));
  ASSERT_TRUE(r);
  // The track's mdhd (version 0) comes later and wins, as for version 0.
  EXPECT_EQ(r->duration_seconds, 3u);
  // With mvhd placed after the track, its version-1 fields are the last times met, so the 90 s
  // duration and its creation time are used.
  const auto only = Parse(Moov({Track("vide", GoodTables()), Box("mvhd", p)}));
  ASSERT_TRUE(only);
  EXPECT_EQ(only->duration_seconds, 90u);
  EXPECT_EQ(only->created, PackTime(2024, 5, 31, 3, 33, 20));
}

TEST(MoovParse, Co64OffsetsPast4GiBAreKeptWhole) {
  // `far` lies past 4 GiB and the second chunk a further 4 GiB on, so any cut to 32 bits would
  // change every expected offset.
  const uint64_t far = 0x123456789ull;
  const auto r = Parse(Moov({Track("vide", Cat({Stsc({{1, 3}}), Stsz({10, 20, 30, 40, 50, 60}),
                                                 Co64({far, far + 0x100000000ull})}))}));
  ASSERT_TRUE(r);
  const std::vector<uint64_t> want = {far, far + 10, far + 30, far + 0x100000000ull, far + 0x100000000ull + 40,
                                      far + 0x100000000ull + 90};
  EXPECT_EQ(r->sample_offsets, want);
}

TEST(MoovParse, FirstVideoTrackGivesTheTableWhateverComesFirst) {
  const Bytes audio = Track("soun", Cat({Stsc({{1, 2}}), StszConstant(2, 8), Stco({50, 60, 70, 80})}));
  // One chunk at 9000 holds five samples of constant size 7, giving 9000, 9007 and so on.
  const Bytes second_video = Track("vide", Cat({Stsc({{1, 5}}), StszConstant(7, 5), Stco({9000})}));
  // The sound track comes first and a second video track last, yet the offsets must be those of
  // the first vide track.
  const auto r = Parse(Moov({audio, Track("vide", GoodTables()), second_video}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->sample_offsets, kGoodOffsets);
  // A constant sample size within bounds is spelt out per sample.
  const auto c = Parse(Moov({second_video}));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->sample_offsets, (std::vector<uint64_t>{9000, 9007, 9014, 9021, 9028}));
  // Sound alone gives no table.
  EXPECT_FALSE(Parse(Moov({audio})));
}

TEST(MoovParse, HeadersThatLieGiveNoRecord) {
  const Bytes sizes = Stsz({10, 20, 30, 40, 50, 60});
  const Bytes chunks = Stco({1000, 5000});
  const Bytes runs = Stsc({{1, 3}});
  // Wraps a set of sample tables in a moov with mvhd and one vide track, so each case below
  // changes one thing.
  auto video = [](const Bytes& tables) { return Moov({Mvhd(), Track("vide", tables)}); };
  Bytes sixty_four = video(GoodTables());
  // The whole moov here is 229 bytes, so its top three size bytes are 0 and this sets the size to
  // 1, the marker for a 64-bit size that follows.
  sixty_four[3] = 1;  // the 64-bit size marker
  Bytes short_box = video(GoodTables());
  short_box[3] = 4;
  short_box[0] = short_box[1] = short_box[2] = 0;
  Bytes past_input = video(GoodTables());
  // 229 + 8 = 237 still fits the low byte, so the size now claims 8 bytes past the end of the
  // vector.
  past_input[3] += 8;
  // mdia ends 16 bytes early: its minf (with the whole sample table) runs
  // past it, though still inside the trak.
  Bytes child_past_parent = Moov({Track("vide", GoodTables())});
  const Bytes mdia_type = {'m', 'd', 'i', 'a'};
  // The mdia type sits right after its size field, so `at[-1]` is the low byte of that size.
  auto at = std::search(child_past_parent.begin(), child_past_parent.end(), mdia_type.begin(), mdia_type.end());
  ASSERT_NE(at, child_past_parent.end());
  // mdia is 185 bytes here; the check keeps the subtraction from borrowing into the higher size
  // bytes.
  ASSERT_GE(at[-1], 16);
  at[-1] = static_cast<uint8_t>(at[-1] - 16);

  // Each case breaks one rule. For example, "more sizes than the chunks hold" has 2 chunks × 2
  // samples = 4 slots for 6 sizes. "stsc run starting past the chunks" starts a run at chunk 3
  // when only 2 chunks exist.
  const struct {
    const char* name;
    Bytes moov;
  } cases[] = {
      {"stsz count past its box", video(Cat({runs, Stsz({10, 20, 30, 40, 50, 60}, 7), chunks}))},
      {"stsz count of 4 G", video(Cat({runs, Stsz({10, 20, 30, 40, 50, 60}, 0xFFFFFFFF), chunks}))},
      {"stco count past its box", video(Cat({runs, sizes, Stco({1000, 5000}, 3)}))},
      {"co64 count past its box", video(Cat({runs, sizes, Co64({1000, 5000}, 3)}))},
      {"stsc count past its box", video(Cat({Stsc({{1, 3}}, 2), sizes, chunks}))},
      {"constant size with a 4 G count", video(Cat({Stsc({{1, 0xFFFFFFFF}}), StszConstant(1, 0xFFFFFFFF), chunks}))},
      {"constant size counting more samples than header bytes",
       video(Cat({Stsc({{1, 100000}}), StszConstant(1, 200000), chunks}))},
      {"stsc first chunks falling", video(Cat({Stsc({{2, 3}, {1, 3}}), sizes, chunks}))},
      {"stsc first chunks repeating", video(Cat({Stsc({{1, 3}, {1, 3}}), sizes, chunks}))},
      {"stsc first chunk 0", video(Cat({Stsc({{0, 3}}), sizes, chunks}))},
      {"stsc run starting past the chunks", video(Cat({Stsc({{1, 3}, {3, 3}}), sizes, chunks}))},
      {"child box past its parent", child_past_parent},
      {"moov with a 64-bit size", sixty_four},
      {"moov smaller than its header", short_box},
      {"moov longer than the bytes given", past_input},
      {"four samples", video(Cat({Stsc({{1, 2}}), Stsz({1, 2, 3, 4}), chunks}))},
      {"more sizes than the chunks hold", video(Cat({Stsc({{1, 2}}), sizes, chunks}))},
      {"no stsc", video(Cat({sizes, chunks}))},
      {"not a moov", Box("moof", Cat({Mvhd(), Track("vide", GoodTables())}))},
  };
  // Every case must give no record; its name is printed when one does.
  for (const auto& c : cases) {
    EXPECT_FALSE(Parse(c.moov)) << c.name;
  }
}

// The first top-level "moov" of a file: its offset.
size_t FindMoov(const Bytes& file) {
  // Walks the top-level boxes by their 32-bit sizes. A size under 8, including 0 (to end of file)
  // and 1 (64-bit size), stops the walk and gives npos unless that box is already the moov.
  size_t pos = 0;
  while (pos + 8 <= file.size()) {
    const uint32_t size = (uint32_t{file[pos]} << 24) | (uint32_t{file[pos + 1]} << 16) |
                          (uint32_t{file[pos + 2]} << 8) | file[pos + 3];
    if (std::string(file.begin() + pos + 4, file.begin() + pos + 8) == "moov") return pos;
    if (size < 8) break;
    pos += size;
  }
  return std::string::npos;
}

TEST(MoovParse, MoviesWrittenByFfmpegGiveFfprobesPacketPositions) {
  ASSERT_TRUE(test::RequireTool("zstd"));
  // The script gave every movie the creation time 2024-05-17 10:20:30 UTC.
  // The stored time is taken as a camera's clock reading, shown as such in
  // UTC+8 and 8 hours earlier in UTC.
  LocalZone china("CST-8");
  for (const char* name : {"mp4-tail.mp4", "mp4-faststart.mp4", "mov-tail.mov", "mp4-audio-first.mp4"}) {
    SCOPED_TRACE(name);
    const Bytes file = test::ReadFile(test::TestDataPath(std::string("video/") + name));
    ASSERT_GT(file.size(), 1000u);
    std::vector<uint64_t> want;
    std::ifstream truth(std::string(TROVIUM_SOURCE_TESTDATA_DIR) + "/video/" + name + ".pos.txt");
    // Reads whitespace-separated positions until an extraction fails, so a short or unreadable
    // file shows as a count other than 20.
    for (uint64_t pos = 0; truth >> pos;) want.push_back(pos);
    ASSERT_EQ(want.size(), 20u);

    const size_t moov = FindMoov(file);
    ASSERT_NE(moov, std::string::npos);
    // The moov is given a device position far from its file offset. The expected offsets are
    // ffprobe's file positions, so sample offsets must stay relative to the file while `position`
    // echoes the device value.
    const uint64_t device_position = 0x40000000ull + moov;
    // The view runs to the file's end, so a moov followed by media data still parses within the
    // bytes given.
    const auto r = ParseMovieHeader(ByteView(file.data() + moov, file.size() - moov), device_position);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->position, device_position);
    EXPECT_EQ(r->sample_offsets, want);
    EXPECT_EQ(r->duration_seconds, 2u);
    EXPECT_EQ(r->created, PackTime(2024, 5, 17, 10, 20, 30));
    {
      // CST-8 is POSIX notation for UTC+8; switching to UTC0 here shows the parsed time follows
      // the local zone set at parse time.
      LocalZone utc("UTC0");
      const auto in_utc = ParseMovieHeader(ByteView(file.data() + moov, file.size() - moov), device_position);
      ASSERT_TRUE(in_utc);
      EXPECT_EQ(in_utc->created, PackTime(2024, 5, 17, 2, 20, 30));
    }
    // Cut short by one byte, the box is not all there.
    EXPECT_FALSE(ParseMovieHeader(ByteView(file.data() + moov, r->moov_size - 1), device_position));
  }
}

}  // namespace
}  // namespace trovium
