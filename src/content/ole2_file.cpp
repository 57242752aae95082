#include "content/ole2_file.h"

#include <algorithm>

namespace trovium {
namespace {

constexpr uint64_t kMaxTableSectors = 1024000 / 128;  // 1,024,000 table entries
constexpr int32_t kEndOfChain = -2;
constexpr int32_t kFreeSector = -1;
constexpr uint64_t kMiniStreamCutoff = 4096;
constexpr uint32_t kMiniSectorSize = 64;

bool NameIs(ByteView entry, std::u16string_view name) {
  if (Ole2PlainNameUnits(entry) != static_cast<int32_t>(name.size())) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (entry.le16_or0(2 * i) != name[i]) return false;
  }
  return true;
}

}  // namespace

int32_t Ole2PlainNameUnits(ByteView entry) {
  uint16_t field = 0;
  if (!entry.le16(64, field) || field < 2 || field > 64 || (field & 1)) return -1;
  const uint32_t units = (field - 2u) / 2u;
  for (uint32_t i = 0; i < units; ++i) {
    const uint16_t c = entry.le16_or0(2 * i);
    if (c < 0x20 || c > 0x7E) return -1;
  }
  return static_cast<int32_t>(units);
}

ByteView Ole2File::Sector(int32_t n) const {
  if (n < 0) return ByteView();
  const uint64_t at = (static_cast<uint64_t>(n) + 1) * sector_size_;
  if (at > bytes_.size()) return ByteView();
  return bytes_.sub(static_cast<size_t>(at), sector_size_);
}

bool Ole2File::CollectTableSectors() {
  // Each table sector and extension sector must be a distinct sector inside
  // the bytes: the count fields can then not make the walk loop or grow.
  std::vector<uint8_t> claimed(bytes_.size() / sector_size_ + 1, 0);
  const auto claim = [&](int32_t n) {
    if (Sector(n).empty() || claimed[static_cast<size_t>(n)]) return false;
    claimed[static_cast<size_t>(n)] = 1;
    return true;
  };
  const auto add = [&](int32_t n) {
    if (table_sectors_.size() >= kMaxTableSectors || !claim(n)) return false;
    table_sectors_.push_back(n);
    return true;
  };
  for (uint32_t k = 0; k < 109; ++k) {
    const auto n = static_cast<int32_t>(bytes_.le32_or0(76 + 4 * k));
    if (n < 0) break;
    if (!add(n)) return false;
  }
  const uint32_t per_extension = sector_size_ / 4 - 1;
  const uint32_t extension_count = bytes_.le32_or0(72);
  auto next = static_cast<int32_t>(bytes_.le32_or0(68));
  for (uint32_t i = 0; i < extension_count; ++i) {
    if (!claim(next)) return false;
    const ByteView ext = Sector(next);
    for (uint32_t k = 0; k < per_extension; ++k) {
      const auto n = static_cast<int32_t>(ext.le32_or0(4 * k));
      if (n < 0) continue;
      if (!add(n)) return false;
    }
    next = static_cast<int32_t>(ext.le32_or0(4 * per_extension));
  }
  // The header's count must agree with the sectors listed, as the size rule
  // demands of the same files.
  return !table_sectors_.empty() && table_sectors_.size() == bytes_.le32_or0(44);
}

bool Ole2File::ReadChain(const std::vector<int32_t>& table, int32_t start, uint64_t want, uint32_t unit, bool mini,
                         std::vector<uint8_t>& out) const {
  out.clear();
  if (want == 0) return true;
  // A chain for `want` bytes has want / unit links; more links than the
  // table has entries can only be a loop.
  // Each link is visited once and its sector lies in the source, so a size
  // the source cannot fill is refused before anything is allocated.
  const uint64_t links = (want + unit - 1) / unit;
  const uint64_t source = mini ? mini_stream_.size() : bytes_.size();
  if (links > table.size() || links * unit > source) return false;
  out.reserve(static_cast<size_t>(links * unit));
  std::vector<uint8_t> visited(table.size(), 0);
  int32_t s = start;
  for (uint64_t i = 0; i < links; ++i) {
    if (s < 0 || static_cast<uint64_t>(s) >= table.size() || visited[static_cast<size_t>(s)]) return false;
    visited[static_cast<size_t>(s)] = 1;
    ByteView piece;
    if (mini) {
      piece = ByteView(mini_stream_.data(), mini_stream_.size()).sub(static_cast<size_t>(s) * unit, unit);
    } else {
      piece = Sector(s);
    }
    if (piece.empty()) return false;
    out.insert(out.end(), piece.data(), piece.data() + piece.size());
    s = table[static_cast<size_t>(s)];
  }
  out.resize(static_cast<size_t>(want));
  return true;
}

bool Ole2File::Open(ByteView bytes) {
  *this = Ole2File();
  bytes_ = bytes;
  if (!bytes_.matches(0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) || !bytes_.has(0, 512)) return false;
  const uint16_t shift = bytes_.le16_or0(30);
  if (shift != 9 && shift != 12) return false;
  sector_size_ = 1u << shift;
  if (!CollectTableSectors()) return false;

  // The table is no larger than its sectors, which all lie in the bytes.
  const uint32_t per_sector = sector_size_ / 4;
  table_.reserve(table_sectors_.size() * per_sector);
  for (const int32_t n : table_sectors_) {
    const ByteView sector = Sector(n);
    for (uint32_t k = 0; k < per_sector; ++k) table_.push_back(static_cast<int32_t>(sector.le32_or0(4 * k)));
  }

  // The directory and mini table chains carry no size: follow them to their
  // end, each sector once.
  const auto whole_chain = [&](int32_t start, std::vector<uint8_t>& out) {
    out.clear();
    std::vector<uint8_t> visited(table_.size(), 0);
    for (int32_t s = start; s != kEndOfChain; s = table_[static_cast<size_t>(s)]) {
      if (s < 0 || static_cast<uint64_t>(s) >= table_.size() || visited[static_cast<size_t>(s)]) return false;
      visited[static_cast<size_t>(s)] = 1;
      const ByteView sector = Sector(s);
      if (sector.empty()) return false;
      out.insert(out.end(), sector.data(), sector.data() + sector.size());
    }
    return true;
  };
  if (!whole_chain(static_cast<int32_t>(bytes_.le32_or0(48)), directory_) || directory_.size() < 128) return false;
  const ByteView dir(directory_.data(), directory_.size());
  const ByteView root = dir.sub(0, 128);
  if (!NameIs(root, u"Root Entry")) return false;

  const auto mini_start = static_cast<int32_t>(bytes_.le32_or0(60));
  if (mini_start != kEndOfChain && mini_start != kFreeSector) {
    std::vector<uint8_t> raw;
    if (!whole_chain(mini_start, raw)) return false;
    const ByteView m(raw.data(), raw.size());
    for (size_t k = 0; k + 4 <= raw.size(); k += 4) mini_table_.push_back(static_cast<int32_t>(m.le32_or0(k)));
    // The mini stream is the root entry's stream; only as much of it as the
    // mini table can address is kept.
    const uint64_t declared = root.le32_or0(120);
    const uint64_t want = std::min<uint64_t>(declared, static_cast<uint64_t>(mini_table_.size()) * kMiniSectorSize);
    if (!ReadChain(table_, static_cast<int32_t>(root.le32_or0(116)), want, sector_size_, false, mini_stream_)) {
      mini_stream_.clear();  // documents whose streams are all large still read
    }
  }
  return true;
}

bool Ole2File::Find(std::u16string_view name, Ole2Stream& out) const {
  const ByteView dir(directory_.data(), directory_.size());
  for (size_t at = 0; at + 128 <= directory_.size(); at += 128) {
    const ByteView entry = dir.sub(at, 128);
    if (entry.u8_or0(66) != 2 || !NameIs(entry, name)) continue;
    out.start = entry.le32_or0(116);
    out.size = entry.le32_or0(120);
    return true;
  }
  return false;
}

bool Ole2File::Read(const Ole2Stream& stream, std::vector<uint8_t>& out) const {
  const auto start = static_cast<int32_t>(stream.start);
  if (stream.size >= kMiniStreamCutoff) return ReadChain(table_, start, stream.size, sector_size_, false, out);
  return ReadChain(mini_table_, start, stream.size, kMiniSectorSize, true, out);
}

}  // namespace trovium
