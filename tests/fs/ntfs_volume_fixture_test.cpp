// NTFS volumes of the fixture images against what The Sleuth Kit lists for
// them: paths, sizes, deleted state and file contents.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/ground_truth.h"
#include "common/test_support.h"
#include "core/md5.h"
#include "core/text_convert.h"
#include "fs/ntfs_data.h"
#include "fs/ntfs_geometry.h"
#include "fs/ntfs_volume.h"
#include "fs/record_bytes.h"
#include "ntfs_test_support.h"

namespace trovium {
namespace {

using test::ListingByPath;
using test::NtfsVolumeOf;
using test::TestDataPath;

// One test parameter: a fixture image and the index of its partition in the ground truth's
// "partitions" array, which is also the value matched against each file's "partition" field.
struct NtfsPart {
  std::string image;
  int partition;
};
// Lets gtest print the parameter in failure messages, for example "disk-mbr.img #1".
void PrintTo(const NtfsPart& p, std::ostream* os) { *os << p.image << " #" << p.partition; }

// Lower-cases the hex digest so that it compares equal with the ground truth's md5 strings.
std::string Md5Of(const void* data, size_t size) { return ToLowerAscii(Md5Hex(data, size)); }

// The content as export would copy it: the record's extents, cut to its size.
std::string Md5ByExtents(const VolumeRecord& v, const FileRecord& r) {
  // Failure results are marker strings, not digests, so a mismatch shows in the EXPECT_EQ output
  // why the check failed.
  std::vector<DataExtent> extents;
  if (!RecordExtents(v, r, extents)) return "no extents";
  CSectorSource source;
  if (!OpenImage(v.device_path, source)) return "no image";
  std::vector<uint8_t> data;
  for (const DataExtent& e : extents) {
    const size_t at = data.size();
    // Each extent is read as whole 512-byte sectors and appended in extent order, so the buffer
    // can run past the file's size. For example, 3 sectors give 1536 bytes for a 1300-byte file.
    data.resize(at + e.sector_count * 512);
    ReadSectors(static_cast<uint32_t>(e.sector_count), source, data.data() + at, e.start_lba);
  }
  // Extents that cover fewer bytes than the recorded size cannot give the right digest.
  if (data.size() < r.size) return "short";
  return Md5Of(data.data(), static_cast<size_t>(r.size));
}

class NtfsFixtureTest : public ::testing::TestWithParam<NtfsPart> {};

TEST_P(NtfsFixtureTest, ListsWhatSleuthKitLists) {
  const nlohmann::json truth = test::GroundTruth(GetParam().image);
  ASSERT_FALSE(truth.is_discarded());
  const nlohmann::json& part = truth["partitions"][GetParam().partition];
  ASSERT_EQ(part["fs"], "NTFS");
  VolumeRecord v;
  const std::string image = TestDataPath("fixtures/" + GetParam().image);
  ASSERT_TRUE(NtfsVolumeOf(image, part["start_lba"], part["sector_count"], v));
  ASSERT_TRUE(ReadNtfsVolume(v, {}));
  const auto listed = ListingByPath(v);
  NtfsGeometry geo;
  ASSERT_TRUE(NtfsGeometryFromVolume(v, geo));
  CSectorSource source;
  ASSERT_TRUE(OpenImage(image, source));

  size_t expected_existing = 0;
  for (const auto& f : truth["files"]) {
    if (f["partition"] != GetParam().partition) continue;
    const std::string path = f["path"];
    SCOPED_TRACE(path);
    auto it = listed.find(path);
    ASSERT_NE(it, listed.end());
    const FileRecord& r = *it->second;
    EXPECT_EQ(r.is_deleted(), f["deleted"].get<bool>());
    EXPECT_EQ(r.is_dir(), f["dir"].get<bool>());
    if (f["dir"].get<bool>()) continue;
    // Counts only allocated non-directory files, the number that the check after the loop compares
    // with.
    expected_existing += !f["deleted"].get<bool>();
    EXPECT_EQ(r.size, f["size"].get<uint64_t>());
    if (f["md5"].is_null()) continue;
    std::vector<uint8_t> content;
    EXPECT_TRUE(ReadRecordBytes(v, r, 0, UINT64_MAX, content));
    EXPECT_EQ(Md5Of(content.data(), content.size()), f["md5"].get<std::string>());
    // Resident data has no extents, and an empty file has nothing to read. Only other files get
    // this second read, which checks the extent path that export uses against the same digest.
    if (!(r.flags & kFlagResident) && r.size > 0) {
      EXPECT_EQ(Md5ByExtents(v, r), f["md5"].get<std::string>());
    }
  }
  CloseSource(source);
  // Nothing existing is listed that the ground truth does not hold.
  size_t existing = 0;
  // Counts every listed record in kStateFile. If the count equals the ground truth's allocated
  // files, no extra existing file was listed.
  for (const auto& [path, r] : listed) existing += r->state() == kStateFile;
  EXPECT_EQ(existing, expected_existing);
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsFixtureTest,
                         ::testing::Values(NtfsPart{"ntfs.img", 0}, NtfsPart{"ntfs-wingeom.img", 0},
                                           NtfsPart{"disk-mbr.img", 1}, NtfsPart{"disk-gpt.img", 0}),
                         [](const auto& param_info) {
                           // Builds the instance name from the image name up to its first dot, for
                           // example "ntfs-wingeom.img" becomes "ntfs_wingeom". Hyphens are
                           // replaced because gtest parameter names may hold only letters, digits
                           // and underscores.
                           const std::string& image = param_info.param.image;
                           std::string name = image.substr(0, image.find('.'));
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace trovium
