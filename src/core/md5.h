#pragma once
// MD5 digests.

#include <cstddef>
#include <cstdint>
#include <string>

namespace trovium {

// MD5 digest as 32 uppercase hexadecimal digits.
std::string Md5Hex(const void* data, size_t length);

// A digest fed piece by piece; Hex gives 32 lowercase digits (as md5sum
// prints them) and may be called once.
class Md5Stream {
 public:
  Md5Stream();
  void Update(const void* data, size_t length);
  std::string Hex();

 private:
  alignas(8) uint8_t state_[128];  // the libmd context
};

}  // namespace trovium
