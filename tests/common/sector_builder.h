#pragma once
// Writing fields into sectors and records built byte by byte: little-endian
// (or big-endian) integers and the 0x55 0xAA boot signature.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>

namespace trovium::test {

using Sector = std::array<uint8_t, 512>;

// The low `n` bytes of v at p, lowest first, or highest first when big_endian.
inline void PutBytes(uint8_t* p, uint64_t v, int n, bool big_endian = false) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (big_endian ? n - 1 - i : i)));
}

inline void Put16(uint8_t* p, uint16_t v) { PutBytes(p, v, 2); }
inline void Put32(uint8_t* p, uint32_t v) { PutBytes(p, v, 4); }
inline void Put64(uint8_t* p, uint64_t v) { PutBytes(p, v, 8); }

inline void Put16(uint8_t* base, size_t at, uint16_t v) { PutBytes(base + at, v, 2); }
inline void Put32(uint8_t* base, size_t at, uint32_t v) { PutBytes(base + at, v, 4); }
inline void Put64(uint8_t* base, size_t at, uint64_t v) { PutBytes(base + at, v, 8); }

// A sector, record or byte vector; a vector grows to hold what is put past its end.
template <class B>
concept ByteBuffer = requires(B& b) {
  { b.data() } -> std::convertible_to<uint8_t*>;
  { b.size() } -> std::convertible_to<size_t>;
};

template <ByteBuffer B>
void PutAt(B& b, size_t at, uint64_t v, int n, bool big_endian) {
  if constexpr (requires { b.resize(at); }) {
    if (b.size() < at + n) b.resize(at + n);
  }
  PutBytes(b.data() + at, v, n, big_endian);
}

template <ByteBuffer B>
void Put16(B& b, size_t at, uint16_t v, bool big_endian = false) { PutAt(b, at, v, 2, big_endian); }
template <ByteBuffer B>
void Put32(B& b, size_t at, uint32_t v, bool big_endian = false) { PutAt(b, at, v, 4, big_endian); }
template <ByteBuffer B>
void Put64(B& b, size_t at, uint64_t v, bool big_endian = false) { PutAt(b, at, v, 8, big_endian); }

// The boot signature at the end of the 512-byte sector at p.
inline void Sign(uint8_t* p) {
  p[510] = 0x55;
  p[511] = 0xAA;
}
template <ByteBuffer B>
void Sign(B& b, size_t at = 0) { Sign(b.data() + at); }

// A zeroed sector with only the boot signature.
inline Sector SignedSector() {
  Sector s{};
  Sign(s);
  return s;
}

}  // namespace trovium::test
