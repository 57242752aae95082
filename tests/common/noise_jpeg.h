#pragma once
// A baseline JPEG whose entropy-coded scan is random bytes (0xFF stuffed),
// ending in its end-of-image marker: the carver's size rule walks the markers
// and the scan to the end, so the file is found whole at any size.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace trovium::test {

inline std::vector<uint8_t> NoiseJpeg(std::mt19937& rng, size_t scan_bytes) {
  std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  b.insert(b.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00});
  for (int i = 0; i < 64; ++i) b.push_back(1);
  b.insert(b.end(), {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x10, 0x00, 0x10, 0x00, 0x01, 0x01, 0x11, 0x00});
  // One DC table with a single 1-bit code.
  b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x14, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});
  b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
  while (scan_bytes-- > 0) {
    const uint8_t v = static_cast<uint8_t>(rng());
    b.push_back(v);
    if (v == 0xFF) b.push_back(0x00);
  }
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

}  // namespace trovium::test
