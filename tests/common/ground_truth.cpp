/*
 * Parses a fixture's truth JSON without throwing, so a missing or malformed file gives a discarded
 * value.
 */
#include "common/ground_truth.h"

#include <fstream>

namespace trovium::test {

nlohmann::json GroundTruth(const std::string& image) {
  std::ifstream f(std::string(TROVIUM_SOURCE_TESTDATA_DIR) + "/fixtures/" + image + ".truth.json");
  return nlohmann::json::parse(f, nullptr, false);
}

}  // namespace trovium::test
