// The LZNT1 unit decoder on hand-made chunks: back references with overlap,
// the displacement/length split that moves with the position in the chunk,
// stored chunks, the end of the chunks, and every way a unit can be damaged.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/lznt1.h"

namespace trovium {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// "abc", then 9 bytes from 3 back: "abcabcabcabc". At position 3 the token
// has 4 displacement bits and 12 length bits: (3 - 1) << 12 | (9 - 3).
const Bytes kRepeat = {0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x06, 0x20};

// 20 literals, then 10 bytes from 20 back. At position 20 the split is 5
// displacement bits and 11 length bits: (20 - 1) << 11 | (10 - 3) = 0x9807.
Bytes FarReference() {
  Bytes body = {0x00};
  for (uint8_t i = 0; i < 8; ++i) body.push_back('A' + i);
  body.push_back(0x00);
  for (uint8_t i = 8; i < 16; ++i) body.push_back('A' + i);
  body.push_back(0x10);
  for (uint8_t i = 16; i < 20; ++i) body.push_back('A' + i);
  body.insert(body.end(), {0x07, 0x98});
  const uint16_t header = static_cast<uint16_t>(0xB000 | (body.size() - 1));
  return Cat({{static_cast<uint8_t>(header), static_cast<uint8_t>(header >> 8)}, body});
}

Bytes StoredChunk(uint8_t fill) {
  Bytes chunk = {0xFF, 0x3F};
  chunk.resize(2 + 4096, fill);
  return chunk;
}

TEST(Lznt1Test, DecodesUnits) {
  struct Case {
    const char* what;
    Bytes in;
    size_t unit;
    Lznt1Result result;
    std::vector<std::pair<size_t, Bytes>> expect;  // bytes at positions of the unit
  };
  const Case cases[] = {
      {"overlapping reference", kRepeat, 4096, Lznt1Result::kOk, {{0, Text("abcabcabcabc")}, {12, {0, 0, 0}}}},
      {"split by position", FarReference(), 4096, Lznt1Result::kOk,
       {{0, Text("ABCDEFGHIJKLMNOPQRSTABCDEFGHIJ")}, {30, {0}}}},
      {"stored chunk", StoredChunk(0x5A), 4096, Lznt1Result::kOk, {{0, {0x5A}}, {4095, {0x5A}}}},
      // Each chunk stands for 4096 bytes: the second starts a page further.
      {"chunk after a short chunk", Cat({kRepeat, {0x02, 0xB0, 0x00, 'x', 'y'}}), 8192, Lznt1Result::kOk,
       {{0, Text("abc")}, {4095, {0}}, {4096, Text("xy")}, {4098, {0}}}},
      {"zero header ends the chunks", Cat({{0, 0}, kRepeat}), 4096, Lznt1Result::kOk, {{0, {0, 0, 0}}}},
      {"no input", {}, 4096, Lznt1Result::kOk, {{0, {0}}, {4095, {0}}}},
      {"chunk without signature", {0x05, 0x80, 0x08, 'a', 'b', 'c', 0x06, 0x20}, 4096, Lznt1Result::kBadHeader, {}},
      {"length past the input", {0xFF, 0xB0, 0x00, 'a', 'b'}, 4096, Lznt1Result::kBadHeader, {}},
      {"reference at the start", {0x02, 0xB0, 0x01, 0x00, 0x00}, 4096, Lznt1Result::kBadDisplacement, {}},
      {"reference before the start", {0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x00, 0x30}, 4096,
       Lznt1Result::kBadDisplacement, {}},
      {"token cut by the chunk end", {0x01, 0xB0, 0x01, 0x05}, 4096, Lznt1Result::kTruncated, {}},
      {"header cut by the input end", Cat({kRepeat, {0x05}}), 8192, Lznt1Result::kTruncated, {}},
      {"reference past the unit", {0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x11, 0x20}, 16, Lznt1Result::kOverrun, {}},
      {"more chunks than the unit holds", Cat({kRepeat, kRepeat}), 4096, Lznt1Result::kOverrun, {}},
      {"stored chunk past the unit", StoredChunk(1), 100, Lznt1Result::kOverrun, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out(c.unit + 16, 0xEE);  // a guard after the unit
    EXPECT_EQ(Lznt1DecompressUnit(ByteView(c.in.data(), c.in.size()), out.data(), c.unit), c.result);
    for (size_t i = c.unit; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "written past the unit at " << i;
    for (const auto& [at, bytes] : c.expect) EXPECT_EQ(Bytes(out.begin() + at, out.begin() + at + bytes.size()), bytes);
  }
}

}  // namespace
}  // namespace trovium
