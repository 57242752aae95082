// Any bytes as a device of MTS packets, followed chunk by chunk and chained.
// The input's first 16 bytes choose the layout and the chunks; the rest is a
// run of whole packets, its counters made to follow each other unless the
// input says otherwise, repeated over a few MiB with the counters carried on
// from copy to copy (so a small input gives whole blocks of consistent
// packets), and cut by holes. Emitted runs must be sound and lie on the
// device; files must be made of them and over 1 MiB.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/extents.h"
#include "store/volume_record.h"
#include "video/mts_run.h"

namespace {

using namespace trovium;

constexpr size_t kControl = 16;
constexpr uint64_t kSector = 512;
constexpr uint64_t kPacket = 192;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

int Tracked(const uint8_t* p) {
  const uint16_t pid = static_cast<uint16_t>(((p[5] & 0x1F) << 8) | p[6]);
  for (size_t i = 0; i < kMtsTrackedPids.size(); ++i)
    if (kMtsTrackedPids[i] == pid) return static_cast<int>(i);
  return -1;
}

std::vector<uint8_t> MakeDevice(const uint8_t* c, const uint8_t* input, size_t size) {
  std::vector<uint8_t> d((1 + c[0] % 3) * 0x100000, 0);
  // Whole packets, so that the copies stay on one lattice; their counters
  // rewritten to follow each other unless the input keeps its own.
  if (size >= kPacket) size -= size % kPacket;
  if (size == 0) return d;
  std::vector<uint8_t> payload_bytes(input, input + size);
  uint8_t* payload = payload_bytes.data();
  if (c[14] & 1) {
    uint8_t next[4] = {};
    for (size_t p = 0; p + 8 <= size; p += kPacket)
      if (payload[p + 4] == 0x47 && Tracked(payload + p) >= 0)
        payload[p + 7] = static_cast<uint8_t>((payload[p + 7] & 0xF0) | (next[Tracked(payload + p)]++ & 0x0F));
  }
  // Packets of each tracked PID in one copy, to carry the counters on.
  uint32_t per_copy[4] = {};
  for (size_t p = 0; p + 8 <= size; p += kPacket)
    if (payload[p + 4] == 0x47 && Tracked(payload + p) >= 0) ++per_copy[Tracked(payload + p)];
  size_t at = c[1] * kSector + (c[2] % 3) * 64;
  for (uint32_t copy = 0; at < d.size(); ++copy) {
    const size_t n = std::min(size, d.size() - at);
    std::copy(payload, payload + n, d.begin() + static_cast<std::ptrdiff_t>(at));
    for (size_t p = 0; p + 8 <= n; p += kPacket) {
      uint8_t* q = d.data() + at + p;
      const int i = q[4] == 0x47 ? Tracked(q) : -1;
      if (i >= 0) q[7] = static_cast<uint8_t>((q[7] & 0xF0) | ((q[7] + copy * per_copy[i]) & 0x0F));
    }
    at += n;
  }
  for (int h = 0; h < 2; ++h) {  // holes of zeros or of sync bytes
    const size_t from = ((c[3 + 2 * h] << 8) | c[4 + 2 * h]) * 37 % d.size();
    const size_t len = std::min<size_t>(c[7 + h] * 97, d.size() - from);
    std::fill_n(d.begin() + static_cast<std::ptrdiff_t>(from), len, h ? 0x47 : 0);
  }
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t c[kControl] = {};
  std::copy(data, data + std::min(size, kControl), c);
  const size_t payload_size = size > kControl ? size - kControl : 0;
  const std::vector<uint8_t> device = MakeDevice(c, data + std::min(size, kControl), payload_size);
  const uint64_t sectors = device.size() / kSector;
  const uint64_t base = (c[13] & 1) ? 0x100000000ull : (c[13] & 2) ? (UINT64_MAX >> 9) - sectors / 2 : 0;
  const bool addressable = base < (UINT64_MAX >> 12);
  const bool jumps = c[11] != 0;

  std::vector<MtsRun> runs;
  uint64_t last_end = 0;
  const MtsRunSink sink = [&](const MtsRun& r, uint8_t kind) {
    Check(addressable);
    Check((kind == kMtsStreamStartRun && r.state == 1) || (kind == kMtsMidStreamRun && r.state == 2));
    Check(r.start_offset == 0 || ((r.start_offset == 64 || r.start_offset == 128) && r.state == 2));
    Check(r.end_position >= r.start_offset + uint64_t{kMtsBlockBytes} && r.end_used < kMtsBlockBytes);
    Check(r.end_lba == r.start_lba + r.end_position / kSector + (r.end_position % kSector >= 320 ? 1 : 0));
    Check(r.start_lba >= base && r.end_lba <= base + sectors);
    for (size_t i = 0; i < 4; ++i) {
      Check(r.first_cc[i] < 16 || r.first_cc[i] == kMtsNoCounter);
      Check(r.last_cc[i] < 16 || r.last_cc[i] == kMtsNoCounter);
      Check(r.state != 1 || r.first_cc[i] == 0);
    }
    if (!jumps) Check(r.start_lba >= last_end);  // runs of one sweep never share a sector
    last_end = r.end_lba;
    runs.push_back(r);
  };

  MtsRunFollower f;
  uint64_t lba = 0;
  for (uint32_t k = 0; lba < sectors && k < 4096; ++k) {
    if (jumps && k == c[11] % 8u) {
      const int64_t by = (static_cast<int64_t>(c[12]) - 128) * 64;
      lba = static_cast<uint64_t>(std::clamp<int64_t>(static_cast<int64_t>(lba) + by, 0, static_cast<int64_t>(sectors)));
      if (lba >= sectors) break;
    }
    // Chunks of 1 to 9436 sectors, but not all tiny: each keeps up to a block.
    uint64_t n = 1 + c[7 + k % 4] * 37u + (c[9] & 1);
    if (k % 4 == 3 && c[7] + c[8] + c[9] + c[10] < 8) n = 256;
    n = std::min<uint64_t>(n, sectors - lba);
    // Now and then a chunk that is not whole sectors: its tail is not followed.
    const uint64_t bytes = n * kSector - ((c[10] & 1) && k % 3 == 1 ? 100 : 0);
    FollowMtsChunk(f, ByteView(device.data() + lba * kSector, bytes), base + lba, sink);
    lba += n;
  }
  FinishMtsRuns(f, sink);
  Check(f.runs_found == runs.size());

  size_t extents_total = 0;
  for (const FileRecord& r : ChainMtsRuns(runs)) {
    std::vector<DataExtent> extents;
    bool handled = false;
    Check(ExtentsWithoutDriver(VolumeRecord{}, r, extents, handled) && handled);
    Check(r.size > 0x100000 && r.parent == 88 && r.type_code == 88 && r.state() == kStateFile);
    Check(r.name.size() > 6 && r.name.compare(0, 2, "0x") == 0 && r.run_info == extents.size());
    uint64_t total = 0;
    for (const DataExtent& e : extents) {
      Check(e.sector_count > 0 && e.start_lba >= base && e.start_lba + e.sector_count <= base + sectors);
      total += e.sector_count;
    }
    Check(total * kSector == r.size);
    extents_total += extents.size();
  }
  Check(extents_total <= runs.size());
  return 0;
}
