#pragma once
// Where a rebuilt movie really changes from one piece on the device to the
// next. Matching samples tells only that the change lies between the start
// of one sample (still in the first piece) and the start of the next (in the
// second): the file system cut the file at a cluster boundary somewhere in
// between. The H.264/H.265 units of a sample tell where: read across the
// wrong boundary, a sample's unit lengths no longer add up, or its payload
// holds byte runs the encoder never writes (00 00 00, 00 00 01, 00 00 02).

#include <cstdint>
#include <functional>
#include <vector>

#include "store/file_record.h"
#include "video/moov_record.h"

namespace trovium {

// Reads `length` bytes at a byte position of the device; false when it cannot.
using DeviceByteReader = std::function<bool(uint64_t position, uint64_t length, uint8_t* out)>;

// Moves every cut between two extents to the sector, among those within
// eight samples of it, where the samples around it read as the encoder wrote
// them, preferring cluster boundaries that fit the distance between the two
// pieces. Cuts that cannot be judged stay where they are.
std::vector<DataExtent> RefineMovieCuts(const MoovRecord& moov, std::vector<DataExtent> extents,
                                        const DeviceByteReader& read);

// How many things are wrong with these bytes as one sample of length-prefixed
// units: lengths that do not add up to its size count 1000, each forbidden
// run in a unit's payload 1.
uint64_t SampleDamage(const uint8_t* sample, uint64_t size);

}  // namespace trovium
