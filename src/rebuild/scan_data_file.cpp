// The scan-data file's layout, written and read field by field.

#include "rebuild/scan_data_file.h"

#include <algorithm>
#include <cstring>

#include "core/text_convert.h"
#include "scan/chunk_map.h"

namespace trovium {
namespace {

// How a hit's payload is written after its common head of kind, LBA and sub.
enum class PayloadShape { kNone, kSize8, kSector, kSummary, kU32, kVideo };

// Order matters: file kinds and 200 take eight bytes before any other test, 201..208 are never
// saved, and only then do kept-sector kinds, file records, index blocks and FAT directory entries
// get their shapes; any other kind has no payload.
PayloadShape ShapeOf(uint8_t kind) {
  if (kind < 172 || kind == 200) return PayloadShape::kSize8;
  if (kind >= 201 && kind <= 208) return PayloadShape::kVideo;
  if (HitKeepsSectorCopy(kind)) return PayloadShape::kSector;
  if (kind == StructKind::kNtfsFileRecord) return PayloadShape::kSummary;
  if (kind == StructKind::kNtfsIndexBlock) return PayloadShape::kU32;
  if (kind == StructKind::kFatDirEntry) return PayloadShape::kSize8;
  return PayloadShape::kNone;
}

// UTF-8 as UTF-16 units (malformed bytes become U+FFFD).
std::vector<uint16_t> Utf16Units(const std::string& text) {
  std::vector<uint16_t> units;
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = 0;
    NextCodePoint(text, pos, cp);
    // Code points above U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<uint16_t>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<uint16_t>(cp));
    }
  }
  return units;
}

// Collects the output in pieces of about 1 MiB before handing them on.
class Encoder {
 public:
  // Reserves a piece plus 1 KiB of slack, since a whole hit record is written before flush_if_full
  // checks the size.
  explicit Encoder(const ScanDataSink& sink) : sink_(sink) { buffer_.reserve(kPiece + 1024); }
  void u8(uint8_t v) { buffer_.push_back(v); }
  // Multi-byte values go out least significant byte first.
  void le16(uint16_t v) { for (int i = 0; i < 2; ++i) buffer_.push_back(static_cast<uint8_t>(v >> (8 * i))); }
  void le32(uint32_t v) { for (int i = 0; i < 4; ++i) buffer_.push_back(static_cast<uint8_t>(v >> (8 * i))); }
  void le64(uint64_t v) { for (int i = 0; i < 8; ++i) buffer_.push_back(static_cast<uint8_t>(v >> (8 * i))); }
  void bytes(const uint8_t* data, size_t n) { buffer_.insert(buffer_.end(), data, data + n); }
  void zeros(size_t n) { buffer_.insert(buffer_.end(), n, 0); }
  void units(const std::vector<uint16_t>& u) { for (uint16_t v : u) le16(v); }
  // Hands the buffer on only once it has reached kPiece; a smaller buffer counts as success.
  bool flush_if_full() { return buffer_.size() < kPiece || flush(); }
  bool flush() {
    if (buffer_.empty()) return true;
    const bool ok = sink_(buffer_.data(), buffer_.size());
    // The buffer is cleared even when the sink fails; the failure shows only in the return value.
    buffer_.clear();
    return ok;
  }

 private:
  static constexpr size_t kPiece = 1u << 20;
  const ScanDataSink& sink_;
  std::vector<uint8_t> buffer_;
};

// Video kinds write nothing and return true, matching EncodeScanData, which leaves them out of the
// stored count too.
bool EncodeHit(Encoder& e, const SavedScan& scan, const ScanHit& hit) {
  const PayloadShape shape = ShapeOf(hit.kind);
  if (shape == PayloadShape::kVideo) return true;  // not kept yet
  e.u8(hit.kind);
  e.le64(hit.lba);
  e.u8(hit.sub);
  switch (shape) {
    case PayloadShape::kSize8: e.le64(hit.payload); break;
    case PayloadShape::kU32: e.le32(static_cast<uint32_t>(hit.payload)); break;
    case PayloadShape::kSector:
      // A hit without its copy keeps the place with zeros; the reader takes
      // an all-zero sector for "no copy".
      if (hit.payload != 0 && hit.payload <= scan.sectors.size()) e.bytes(scan.sectors[hit.payload - 1].data(), kSectorBytes);
      else e.zeros(kSectorBytes);
      break;
    case PayloadShape::kSummary: {
      // A hit without its summary keeps the place with zeros.
      static const FileRecordSummary kEmpty{};
      const FileRecordSummary& s =
          hit.payload != 0 && hit.payload <= scan.summaries.size() ? scan.summaries[hit.payload - 1] : kEmpty;
      const std::vector<uint16_t> name = Utf16Units(s.name);
      // Name units and runs bytes are stored as 16-bit counts, so larger ones fail the whole
      // encode.
      if (name.size() > 0xFFFF || s.runs.size() > 0xFFFF) return false;
      // The fixed part is 37 bytes: parent, record, eight zeros, the two counts, data and
      // allocated sizes, then the flags, read back by DecodeHit at offsets 0, 4, 16, 18, 20, 28
      // and 36.
      e.le32(s.parent);
      e.le32(s.record);
      e.zeros(8);  // where the name and runs blocks are named in memory: no meaning here
      e.le16(static_cast<uint16_t>(name.size()));
      e.le16(static_cast<uint16_t>(s.runs.size()));
      e.le64(s.data_size);
      e.le64(s.allocated_size);
      e.u8(s.summary_flags);
      e.units(name);
      e.bytes(s.runs.data(), s.runs.size());
      break;
    }
    case PayloadShape::kNone:
    case PayloadShape::kVideo: break;
  }
  return true;
}

// Reads the fields in order; the first failure sticks.
class Decoder {
 public:
  explicit Decoder(ByteView file) : file_(file) {}
  // The position moves only when the whole field fits, so a failed read leaves it before that
  // field.
  bool u8(uint8_t& v) { return take(file_.u8(at_, v), 1); }
  bool le16(uint16_t& v) { return take(file_.le16(at_, v), 2); }
  bool le32(uint32_t& v) { return take(file_.le32(at_, v), 4); }
  bool le64(uint64_t& v) { return take(file_.le64(at_, v), 8); }
  bool view(size_t n, ByteView& v) {
    // v is set before the bounds check; only a true result means all n bytes are there.
    v = file_.sub(at_, n);
    return take(file_.has(at_, n), n);
  }
  size_t left() const { return file_.size() - at_; }
  size_t at() const { return at_; }

 private:
  bool take(bool ok, size_t n) {
    if (ok) at_ += n;
    return ok;
  }
  ByteView file_;
  size_t at_ = 0;
};

// An empty view counts as all zero.
bool AllZero(ByteView v) {
  for (size_t i = 0; i < v.size(); ++i) {
    if (v.u8_or0(i) != 0) return false;
  }
  return true;
}

// One hit record; false for a cut or damaged one.
ScanDataRead DecodeHit(Decoder& d, SavedScan& out, ScanHit& hit) {
  // A record cut inside its head is damage; payload is reset so kinds without one leave it 0.
  if (!d.u8(hit.kind) || !d.le64(hit.lba) || !d.u8(hit.sub)) return ScanDataRead::kDamaged;
  hit.payload = 0;
  switch (ShapeOf(hit.kind)) {
    // The writer never saves a video kind, so meeting one ends the read.
    case PayloadShape::kVideo: return ScanDataRead::kVideoKind;
    case PayloadShape::kNone: return ScanDataRead::kOk;
    case PayloadShape::kSize8: return d.le64(hit.payload) ? ScanDataRead::kOk : ScanDataRead::kDamaged;
    case PayloadShape::kU32: {
      uint32_t v = 0;
      if (!d.le32(v)) return ScanDataRead::kDamaged;
      hit.payload = v;
      return ScanDataRead::kOk;
    }
    case PayloadShape::kSector: {
      ByteView sector;
      if (!d.view(kSectorBytes, sector)) return ScanDataRead::kDamaged;
      // An all-zero sector is the writer's mark for no copy: payload stays 0 and nothing is
      // stored.
      if (AllZero(sector)) return ScanDataRead::kOk;
      SectorCopy copy{};
      sector.bytes(0, copy.data(), copy.size());
      out.sectors.push_back(copy);
      // payload becomes the 1-based index of the copy just appended, the convention EncodeHit
      // reads.
      hit.payload = out.sectors.size();
      return ScanDataRead::kOk;
    }
    case PayloadShape::kSummary: {
      ByteView fixed;
      if (!d.view(kSavedSummaryBytes, fixed)) return ScanDataRead::kDamaged;
      FileRecordSummary s;
      s.parent = fixed.le32_or0(0);
      s.record = fixed.le32_or0(4);
      const uint16_t name_units = fixed.le16_or0(16);
      const uint16_t runs_bytes = fixed.le16_or0(18);
      s.data_size = fixed.le64_or0(20);
      s.allocated_size = fixed.le64_or0(28);
      s.summary_flags = fixed.u8_or0(36);
      ByteView name, runs;
      // The name and runs are consumed before the all-zero test, so the position moves past them
      // either way; an empty summary has both counts 0 and takes no extra bytes.
      if (!d.view(size_t{name_units} * 2, name) || !d.view(runs_bytes, runs)) return ScanDataRead::kDamaged;
      // All zero is what the writer puts for a hit without a summary; the
      // bytes at 8..15 (where memory named the name and runs) are ignored.
      if (AllZero(fixed.sub(0, 8)) && AllZero(fixed.sub(16, kSavedSummaryBytes - 16))) return ScanDataRead::kOk;
      s.name = Utf16LeToUtf8(name);
      s.runs.assign(runs.data(), runs.data() + runs.size());
      out.summaries.push_back(std::move(s));
      hit.payload = out.summaries.size();
      return ScanDataRead::kOk;
    }
  }
  return ScanDataRead::kDamaged;
}

}  // namespace

bool SavedHitKind(uint8_t kind) { return ShapeOf(kind) != PayloadShape::kVideo; }

std::optional<ScanDataHeader> ReadScanDataHeader(ByteView head) {
  Decoder d(head);
  ByteView magic, name;
  uint32_t n = 0;
  ScanDataHeader h;
  // The layout is 4 magic bytes, a u32 name length in bytes (even, at most kMaxScanDataNameBytes),
  // the UTF-16LE name and a u32 map length; map_at is where the map begins.
  if (!d.view(4, magic) || !magic.matches(0, kScanDataMagic, 4)) return std::nullopt;
  if (!d.le32(n) || n > kMaxScanDataNameBytes || n % 2 != 0 || !d.view(n, name)) return std::nullopt;
  // The name ends at its first zero unit, as a terminated name would.
  size_t units = 0;
  while (units < n / 2 && name.le16_or0(units * 2) != 0) ++units;
  h.disk_name = Utf16LeToUtf8(name.sub(0, units * 2));
  if (!d.le32(h.map_bytes)) return std::nullopt;
  h.map_at = d.at();
  return h;
}

bool HeaderFitsDevice(const ScanDataHeader& header, uint64_t file_bytes, uint64_t device_chunks) {
  // A zero map, or one whose length differs from the device's chunk count, fails; with map_at 20
  // and 100 map bytes the file needs at least 148 bytes.
  if (header.map_bytes == 0 || header.map_bytes != device_chunks) return false;
  // map, three u64 and the hit count
  const uint64_t need = header.map_at + header.map_bytes + 28;
  return need <= file_bytes;
}

ScanDataRead DecodeScanData(ByteView file, uint64_t device_chunks, uint64_t device_sectors, SavedScan& out,
                            const ScanDataProgress& progress) {
  // out is reset first and filled only at the end, so every failure leaves it empty.
  out = SavedScan{};
  const std::optional<ScanDataHeader> header = ReadScanDataHeader(file);
  if (!header) return ScanDataRead::kDamaged;
  if (!HeaderFitsDevice(*header, file.size(), device_chunks)) {
    // A map of another length belongs to another device of the same name.
    return header->map_bytes != 0 && header->map_bytes != device_chunks ? ScanDataRead::kForeignDevice
                                                                       : ScanDataRead::kDamaged;
  }
  SavedScan scan;
  scan.disk_name = header->disk_name;
  // The new decoder starts at map_at, so its positions count from the map, not the file start.
  Decoder d(file.sub(static_cast<size_t>(header->map_at), file.size() - static_cast<size_t>(header->map_at)));
  ByteView map;
  if (!d.view(header->map_bytes, map)) return ScanDataRead::kDamaged;
  scan.map.assign(map.data(), map.data() + map.size());
  // A byte above kChunkExamined is damage; any other value but kChunkExamined becomes
  // kChunkNotScanned, so only examined chunks keep their state.
  for (uint8_t& b : scan.map) {
    if (b > kChunkExamined) return ScanDataRead::kDamaged;
    if (b != kChunkExamined) b = kChunkNotScanned;
  }
  uint32_t count = 0;
  if (!d.le64(scan.ScanCursor) || !d.le64(scan.ScanStart) || !d.le64(scan.ScanEnd) || !d.le32(count))
    return ScanDataRead::kDamaged;
  // Every record takes at least its head: a count the bytes cannot hold is damage.
  if (count > d.left() / kHitRecordHeadBytes) return ScanDataRead::kDamaged;
  scan.hits.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    // The callback may stop the read before any record; kStopped leaves out empty.
    if (progress && !progress(i, count)) return ScanDataRead::kStopped;
    ScanHit hit;
    const size_t sectors_before = scan.sectors.size();
    const size_t summaries_before = scan.summaries.size();
    const ScanDataRead r = DecodeHit(d, scan, hit);
    // A damaged record or a video kind ends the whole read.
    if (r != ScanDataRead::kOk) return r;
    if (hit.lba >= device_sectors) {
      // Outside the device: dropped with its entry.
      scan.sectors.resize(sectors_before);
      scan.summaries.resize(summaries_before);
      continue;
    }
    scan.hits.push_back(hit);
  }
  if (d.left() != 0) return ScanDataRead::kDamaged;  // a writer leaves nothing after the last record
  if (progress) progress(count, count);
  out = std::move(scan);
  return ScanDataRead::kOk;
}

bool EncodeScanData(const SavedScan& scan, const ScanDataSink& sink, const ScanDataProgress& progress) {
  // All limits are checked before anything is written, so a name too long, a map beyond 32 bits or
  // too many kept hits sends nothing to the sink.
  const std::vector<uint16_t> name = Utf16Units(scan.disk_name);
  if (name.size() * 2 > kMaxScanDataNameBytes || scan.map.size() > UINT32_MAX) return false;
  size_t kept = 0;
  // Only kinds that are written count, so the stored count matches the records that follow.
  for (const ScanHit& h : scan.hits) kept += SavedHitKind(h.kind) ? 1 : 0;
  if (kept > UINT32_MAX) return false;
  Encoder e(sink);
  e.bytes(reinterpret_cast<const uint8_t*>(kScanDataMagic), 4);
  e.le32(static_cast<uint32_t>(name.size() * 2));
  e.units(name);
  e.le32(static_cast<uint32_t>(scan.map.size()));
  // Every state other than kChunkExamined is saved as kChunkNotScanned, as the decoder expects.
  for (uint8_t b : scan.map) e.u8(b == kChunkExamined ? kChunkExamined : kChunkNotScanned);
  e.le64(scan.ScanCursor);
  e.le64(scan.ScanStart);
  e.le64(scan.ScanEnd);
  e.le32(static_cast<uint32_t>(kept));
  uint64_t done = 0;
  for (const ScanHit& h : scan.hits) {
    if (!SavedHitKind(h.kind)) continue;
    // Progress is asked before each kept hit; a false answer stops the encode without flushing
    // what is buffered.
    if (progress && !progress(done, kept)) return false;
    if (!EncodeHit(e, scan, h) || !e.flush_if_full()) return false;
    ++done;
  }
  if (progress) progress(done, kept);
  // The final flush sends the last partial piece, and its result is the encode's result.
  return e.flush();
}

}  // namespace trovium
