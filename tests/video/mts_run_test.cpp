// Following MTS packet runs over a device read chunk by chunk, and chaining
// them back into files, on streams ffmpeg writes: cut into pieces, laid out of
// order between garbage, read in chunks of many sizes and orders.

#include "video/mts_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "store/extents.h"
#include "store/volume_record.h"

namespace trovium {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kSector = 512;
constexpr uint64_t kPacket = 192;
constexpr int kSeconds = 8;
constexpr int kFrames = kSeconds * 25;

uint16_t PidOf(const uint8_t* packet) { return static_cast<uint16_t>(((packet[5] & 0x1F) << 8) | packet[6]); }

// ffmpeg's transport stream as a camcorder writes it: no service description
// (ffmpeg opens with one, camcorders with the PAT), an arrival clock that
// starts near zero, and null packets at the end up to a whole number of
// sectors, so the file's last sector is whole.
Bytes CamcorderForm(const Bytes& raw) {
  Bytes out;
  for (size_t at = 0; at + kPacket <= raw.size(); at += kPacket)
    if (PidOf(&raw[at]) != 0x0011) out.insert(out.end(), raw.begin() + at, raw.begin() + at + kPacket);
  if (!out.empty()) out[0] = 0;
  while (!out.empty() && out.size() % (3 * kSector) != 0) {
    const Bytes stamp(out.end() - kPacket, out.end() - kPacket + 4);
    out.insert(out.end(), stamp.begin(), stamp.end());
    for (uint8_t b : {0x47, 0x1F, 0xFF, 0x10}) out.push_back(b);
    out.insert(out.end(), kPacket - 8, 0xFF);
  }
  return out;
}

// Video on 0x1011 and audio on 0x1100, plus a second audio stream on 0x1200
// when asked. Written once into the build folder.
Bytes FfmpegStream(bool with_pid_1200) {
  const std::string dir = std::string(TROVIUM_TESTDATA_DIR) + "/mts";
  const std::string path = dir + (with_pid_1200 ? "/four-pids.m2ts" : "/three-pids.m2ts");
  if (!std::filesystem::exists(path)) {
    std::filesystem::create_directories(dir);
    const std::string part = path + ".part" + std::to_string(::getpid());
    std::string cmd =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=640x360:rate=25"
        " -f lavfi -i sine=frequency=440 -f lavfi -i sine=frequency=660 -t " +
        std::to_string(kSeconds) + " -map 0:v -map 1:a " + (with_pid_1200 ? "-map 2:a " : "") +
        "-c:v libx264 -preset ultrafast -qp 12 -c:a aac -f mpegts -mpegts_m2ts_mode 1"
        " -mpegts_pmt_start_pid 0x100 -streamid 0:0x1011 -streamid 1:0x1100 " +
        (with_pid_1200 ? "-streamid 2:0x1200 " : "") + "'" + part + "'";
    if (test::RunCommand(cmd).exit_code != 0) return {};
    std::filesystem::rename(part, path);
  }
  return CamcorderForm(test::ReadFile(path));
}

struct Streams {
  Bytes four_pids, three_pids;
};
const Streams& TestStreams() {
  static const Streams s{FfmpegStream(true), FfmpegStream(false)};
  return s;
}

#define REQUIRE_STREAMS()                                                \
  ASSERT_TRUE(test::RequireTool("ffmpeg"));                              \
  ASSERT_GT(TestStreams().four_pids.size(), 2'000'000u);                 \
  ASSERT_GT(TestStreams().three_pids.size(), 2'000'000u)

// A device of `sectors` sectors of garbage that never holds a sync byte.
Bytes GarbageDevice(uint64_t sectors) {
  Bytes d(sectors * kSector);
  uint32_t x = 12345;
  for (uint8_t& b : d) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
    if (b == 0x47) b = 0x46;
  }
  return d;
}

void Put(Bytes& device, uint64_t lba, const uint8_t* bytes, uint64_t size) {
  std::copy(bytes, bytes + size, device.begin() + lba * kSector);
}

struct Found {
  MtsRun run;
  uint8_t kind;
};

struct Chunk {
  uint64_t lba, sectors;
};

// Chunks one after another over [first, end), sizes taken from `sizes` in turn.
std::vector<Chunk> Sweep(uint64_t first, uint64_t end, std::vector<uint64_t> sizes) {
  std::vector<Chunk> out;
  for (size_t i = 0; first < end; ++i) {
    const uint64_t n = std::min(sizes[i % sizes.size()], end - first);
    out.push_back({first, n});
    first += n;
  }
  return out;
}

// Feeds the chunks; the device's sector 0 stands at `base_lba`.
std::vector<Found> FollowDevice(const Bytes& device, const std::vector<Chunk>& chunks, uint64_t base_lba = 0,
                                bool finish = true) {
  std::vector<Found> found;
  MtsRunFollower f;
  const MtsRunSink sink = [&](const MtsRun& r, uint8_t kind) { found.push_back({r, kind}); };
  for (const Chunk& c : chunks)
    FollowMtsChunk(f, ByteView(device.data() + c.lba * kSector, c.sectors * kSector), base_lba + c.lba, sink);
  if (finish) FinishMtsRuns(f, sink);
  EXPECT_EQ(f.runs_found, found.size());
  return found;
}

std::vector<MtsRun> RunsOf(const std::vector<Found>& found) {
  std::vector<MtsRun> runs;
  for (const Found& x : found) runs.push_back(x.run);
  return runs;
}

// A file's bytes read through its stored extents.
Bytes Rebuilt(const Bytes& device, uint64_t base_lba, const FileRecord& r) {
  std::vector<DataExtent> extents;
  bool handled = false;
  EXPECT_TRUE(ExtentsWithoutDriver(VolumeRecord{}, r, extents, handled));
  EXPECT_EQ(extents.size(), r.run_info);
  Bytes out;
  for (const DataExtent& e : extents)
    out.insert(out.end(), device.begin() + (e.start_lba - base_lba) * kSector,
               device.begin() + (e.start_lba - base_lba + e.sector_count) * kSector);
  return out;
}

std::string Hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

int VideoFrames(const std::string& path) {
  const auto r = test::RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=nb_read_frames -of csv=p=0 '" + path + "'");
  return r.exit_code == 0 ? std::atoi(r.out.c_str()) : -1;
}

// One piece of a stream: where it begins in the file (a sector boundary) and
// where it lies on the device.
struct Piece {
  uint64_t file_sector, device_lba;
};

TEST(MtsRun, FragmentedStreamIsFoundAndChainedWhateverTheChunksAndPids) {
  REQUIRE_STREAMS();
  // Cuts at sectors 3k+1, 3k+2 and 3k put the first whole packet of a piece
  // 64, 128 and 0 bytes into its first sector. The pieces lie out of order.
  const std::vector<Piece> pieces = {{0, 2100}, {1000, 9700}, {2900, 40}, {4800, 5205}};
  const struct {
    const char* name;
    bool four_pids;
    uint64_t base_lba;
    std::vector<uint64_t> chunk_sectors;
  } cases[] = {
      {"8 MiB chunks", true, 0, {16384}},
      {"1 MiB chunks, no PID 0x1200", false, 0, {2048}},
      {"odd chunks", true, 0, {7, 1, 300, 769, 5000, 2}},
      {"odd chunks past 2 TiB, no PID 0x1200", false, 0x200000000ull, {767, 768, 769, 1536}},
  };
  bool probed[2] = {false, false};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes& stream = c.four_pids ? TestStreams().four_pids : TestStreams().three_pids;
    const uint64_t stream_sectors = stream.size() / kSector;
    Bytes device = GarbageDevice(16000);
    std::vector<MtsRun> want;
    for (size_t i = 0; i < pieces.size(); ++i) {
      const uint64_t from = pieces[i].file_sector;
      const uint64_t to = i + 1 < pieces.size() ? pieces[i + 1].file_sector : stream_sectors;
      Put(device, pieces[i].device_lba, stream.data() + from * kSector, (to - from) * kSector);
      MtsRun w;
      w.start_lba = c.base_lba + pieces[i].device_lba;
      w.start_offset = static_cast<uint32_t>((kPacket - from * kSector % kPacket) % kPacket);
      w.end_lba = w.start_lba + (to - from);
      w.state = from == 0 ? 1 : 2;
      want.push_back(w);
    }
    std::sort(want.begin(), want.end(), [](const MtsRun& a, const MtsRun& b) { return a.start_lba < b.start_lba; });

    const auto found = FollowDevice(device, Sweep(0, 16000, c.chunk_sectors), c.base_lba);
    ASSERT_EQ(found.size(), want.size());
    for (size_t i = 0; i < found.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(found[i].run.start_lba, want[i].start_lba);
      EXPECT_EQ(found[i].run.start_offset, want[i].start_offset);
      EXPECT_EQ(found[i].run.end_lba, want[i].end_lba);
      EXPECT_EQ(found[i].kind, want[i].state == 1 ? kMtsStreamStartRun : kMtsMidStreamRun);
    }

    const auto files = ChainMtsRuns(RunsOf(found));
    ASSERT_EQ(files.size(), 1u);
    const FileRecord& f = files[0];
    EXPECT_EQ(f.name, Hex(c.base_lba + pieces[0].device_lba) + ".mts");
    EXPECT_EQ(f.parent, 88u);
    EXPECT_EQ(f.type_code, 88u);
    EXPECT_EQ(f.state(), kStateFile);
    EXPECT_EQ(f.run_info, pieces.size());
    EXPECT_EQ(f.size, stream.size());
    const Bytes rebuilt = Rebuilt(device, c.base_lba, f);
    ASSERT_TRUE(rebuilt == stream);

    if (!probed[c.four_pids]) {
      probed[c.four_pids] = true;
      test::TempDir dir;
      ASSERT_TRUE(test::WriteFile(dir.File("original.mts"), stream));
      ASSERT_TRUE(test::WriteFile(dir.File("rebuilt.mts"), rebuilt));
      EXPECT_EQ(VideoFrames(dir.File("original.mts")), kFrames);
      EXPECT_EQ(VideoFrames(dir.File("rebuilt.mts")), kFrames);
    }
  }
}

TEST(MtsRun, RunKeepsItsLastSectorFrom320BytesOn) {
  REQUIRE_STREAMS();
  const Bytes& stream = TestStreams().four_pids;
  const struct {
    uint64_t packets;
    uint64_t tail_bytes;  // bytes of the last sector the run fills
    bool keeps_tail;
  } cases[] = {{3 * 2048 + 7, 320, true}, {3 * 2048 + 4, 256, false}, {3 * 2048 + 8, 0, false},
               {3 * 2048 + 2, 384, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail_bytes);
    const uint64_t bytes = c.packets * kPacket;
    ASSERT_EQ(bytes % kSector, c.tail_bytes);
    Bytes device = GarbageDevice(8000);
    Put(device, 100, stream.data(), bytes);
    const auto found = FollowDevice(device, Sweep(0, 8000, {2048}));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, kMtsStreamStartRun);
    EXPECT_EQ(found[0].run.start_lba, 100u);
    EXPECT_EQ(found[0].run.end_position, bytes);
    EXPECT_EQ(found[0].run.end_used, bytes % kMtsBlockBytes);
    EXPECT_EQ(found[0].run.end_lba, 100 + bytes / kSector + (c.keeps_tail ? 1 : 0));
  }
}

// Priority ranges and sparse sweeps read the device out of order. A jump ends
// what was open and the follower starts afresh where the new chunk begins.
TEST(MtsRun, ChunkOrderJumpEndsTheOpenRunAndFindsTheRest) {
  REQUIRE_STREAMS();
  const Bytes& a = TestStreams().four_pids;
  const Bytes& b = TestStreams().three_pids;
  const uint64_t a_lba = 1000, b_lba = 12000, device_sectors = 20000;
  Bytes device = GarbageDevice(device_sectors);
  Put(device, a_lba, a.data(), a.size());
  Put(device, b_lba, b.data(), b.size());
  const uint64_t a_end = a_lba + a.size() / kSector, b_end = b_lba + b.size() / kSector;
  // 1 MiB chunks up to 2500 sectors into A (no whole packet ends there), then
  // B's range first, then the rest of the device from where A was left.
  const uint64_t cut = a_lba + 2500;
  std::vector<Chunk> chunks = Sweep(0, cut, {2048});
  for (const Chunk& c : Sweep(b_lba - 100, device_sectors, {2048})) chunks.push_back(c);
  for (const Chunk& c : Sweep(cut, b_lba - 100, {2048})) chunks.push_back(c);

  const auto found = FollowDevice(device, chunks);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].kind, kMtsStreamStartRun);
  EXPECT_EQ(found[0].run.start_lba, a_lba);
  EXPECT_EQ(found[0].run.end_lba, cut);
  EXPECT_EQ(found[1].kind, kMtsStreamStartRun);
  EXPECT_EQ(found[1].run.start_lba, b_lba);
  EXPECT_EQ(found[1].run.end_lba, b_end);
  EXPECT_EQ(found[2].kind, kMtsMidStreamRun);
  EXPECT_EQ(found[2].run.start_lba, cut);
  EXPECT_EQ(found[2].run.start_offset, (kPacket - 2500 * kSector % kPacket) % kPacket);
  EXPECT_EQ(found[2].run.end_lba, a_end);

  // The cut packet's counter was kept, so the two halves of A join again.
  const auto files = ChainMtsRuns(RunsOf(found));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, Hex(a_lba) + ".mts");
  EXPECT_EQ(files[0].run_info, 2u);
  EXPECT_TRUE(Rebuilt(device, 0, files[0]) == a);
  EXPECT_EQ(files[1].name, Hex(b_lba) + ".mts");
  EXPECT_TRUE(Rebuilt(device, 0, files[1]) == b);
}

// A stream that runs to the last sector read is emitted when the scan ends.
TEST(MtsRun, RunStillOpenAtTheEndIsEmitted) {
  REQUIRE_STREAMS();
  const Bytes& a = TestStreams().three_pids;
  const uint64_t device_sectors = 500 + 3001;  // the device ends 3001 sectors into the stream
  Bytes device = GarbageDevice(device_sectors);
  Put(device, 500, a.data(), 3001 * kSector);
  const auto held = FollowDevice(device, Sweep(0, device_sectors, {16384}), 0, false);
  EXPECT_TRUE(held.empty());
  const auto found = FollowDevice(device, Sweep(0, device_sectors, {16384}));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, kMtsStreamStartRun);
  EXPECT_EQ(found[0].run.start_lba, 500u);
  EXPECT_EQ(found[0].run.end_lba, device_sectors);
  const auto files = ChainMtsRuns(RunsOf(found));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].size, 3001 * kSector);
}

// Runs without a continuation are files on their own when over 1 MiB; a lone
// run is a file too (a stream that was never cut).
TEST(MtsRun, SmallChainsAreDroppedAndALoneRunIsAFile) {
  REQUIRE_STREAMS();
  const Bytes& a = TestStreams().four_pids;
  const Bytes& b = TestStreams().three_pids;
  const struct {
    const char* name;
    uint64_t a_sectors, b_sectors;  // 0: not on the device
    size_t files;
  } cases[] = {
      {"one whole stream", a.size() / kSector, 0, 1},
      {"one run of 900 KiB", 1800, 0, 0},
      {"900 KiB and a whole stream", 1800, b.size() / kSector, 1},
      {"exactly 1 MiB", 2048, 0, 0},
      {"1 MiB and a sector", 2049, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes device = GarbageDevice(16000);
    Put(device, 10, a.data(), c.a_sectors * kSector);
    if (c.b_sectors) Put(device, 8000, b.data(), c.b_sectors * kSector);
    const auto found = FollowDevice(device, Sweep(0, 16000, {16384}));
    ASSERT_EQ(found.size(), c.b_sectors ? 2u : 1u);
    EXPECT_EQ(ChainMtsRuns(RunsOf(found)).size(), c.files);
  }
}

// Runs read back from a damaged store carry any values: none gives a file
// without sectors or a size that wrapped around.
TEST(MtsRun, DamagedRunsGiveNoFileWithoutSectorsOrWithAWrappedSize) {
  auto run = [](uint64_t start, uint64_t end, uint32_t first, uint32_t last) {
    MtsRun r;
    r.start_lba = start;
    r.end_lba = end;
    r.first_cc = {first, first, first, kMtsNoCounter};
    r.last_cc = {last, last, last, kMtsNoCounter};
    return r;
  };
  const uint64_t most = UINT64_MAX / kSector;  // the most sectors a size can count
  EXPECT_TRUE(ChainMtsRuns({run(5000, 5000, 0, 3), run(9000, 10, 0, 3), run(1, UINT64_MAX, 0, 3)}).empty());
  // Two runs that chain but whose sectors together overflow a byte count.
  EXPECT_TRUE(ChainMtsRuns({run(0, most, 0, 3), run(0, most, 4, 7)}).empty());
  const auto one = ChainMtsRuns({run(0, most, 0, 3)});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].size, most * kSector);
}

}  // namespace
}  // namespace trovium
