#pragma once
// The box-type test shared by the QuickTime/MP4 carving walk and the movie
// header parser: a known type, or four letters and digits.

#include <cstdint>

namespace trovium {

bool IsQuickTimeBoxType(const uint8_t type[4]);

}  // namespace trovium
