#pragma once
// The ground truth of a fixture image: tests/data/fixtures/<image>.truth.json,
// what The Sleuth Kit listed on the image when it was made.

#include <nlohmann/json.hpp>
#include <string>

namespace trovium::test {

// The ground truth of e.g. "disk-mbr.img"; a discarded value (not an object)
// when the file is missing or unreadable.
nlohmann::json GroundTruth(const std::string& image);

}  // namespace trovium::test
