#pragma once
// A compound (OLE2) file held in memory, read for its streams. Every sector
// number, chain and size comes from the file: chains are followed with a
// visited mark per sector, and nothing is allocated beyond what the bytes
// in memory can fill.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/byte_view.h"

namespace trovium {

struct Ole2Stream {
  uint32_t start = 0;
  uint64_t size = 0;
};

class Ole2File {
 public:
  // False when the header, the allocation tables or the directory are damaged
  // or lie beyond the bytes, or the first directory entry is not the root.
  bool Open(ByteView bytes);

  // The first stream entry with a valid name equal to `name`.
  bool Find(std::u16string_view name, Ole2Stream& out) const;

  // The stream's bytes: through the allocation table when it is 4096 bytes or
  // more, else through the mini stream. False on a broken or looping chain or
  // a chain shorter than the size it declares.
  bool Read(const Ole2Stream& stream, std::vector<uint8_t>& out) const;

 private:
  bool CollectTableSectors();
  bool ReadChain(const std::vector<int32_t>& table, int32_t start, uint64_t want, uint32_t unit,
                 bool mini, std::vector<uint8_t>& out) const;
  ByteView Sector(int32_t n) const;

  ByteView bytes_;
  uint32_t sector_size_ = 512;
  std::vector<int32_t> table_sectors_;
  std::vector<int32_t> table_;
  std::vector<int32_t> mini_table_;
  std::vector<uint8_t> directory_;
  std::vector<uint8_t> mini_stream_;
};

// Number of UTF-16 units of a directory entry's name when it is plain
// printable ASCII with a consistent length field, else -1.
int32_t Ole2PlainNameUnits(ByteView entry);

}  // namespace trovium
