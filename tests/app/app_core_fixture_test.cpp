// The application core as the desktop program drives it: start-up, one
// instance, a deep scan of a real image into the store, and an export of the
// checked files whose bytes are those the image was written with.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/app_core.h"
#include "common/ground_truth.h"
#include "common/test_support.h"
#include "core/md5.h"
#include "core/report.h"
#include "core/user_prompt.h"

namespace trovium::app {
namespace {

namespace fs = std::filesystem;

// The whole file is read into memory and its hash lowercased, so it compares equal to the
// lowercase hashes in the ground truth.
std::string FileMd5(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string bytes = s.str();
  std::string hex = Md5Hex(bytes.data(), bytes.size());
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

TEST(AppCore, StartsOnceAndRefusesASecondInstance) {
  AppCore first;
  ASSERT_EQ(first.StartUp(), StartupStatus::kOk);
  EXPECT_FALSE(first.ProductName().empty());
  AppCore second;
  // The second core is refused while the first still holds the single-instance lock, and its text
  // names the product.
  EXPECT_EQ(second.StartUp(), StartupStatus::kAlreadyRunning);
  EXPECT_EQ(second.AlreadyRunningText(), "已经有一个" + second.ProductName() + "软件运行了!");
  first.Shutdown();
  AppCore third;  // the lock went with the first
  EXPECT_EQ(third.StartUp(), StartupStatus::kOk);
}

// The paths point into an empty temporary directory, so neither configuration file exists.
TEST(AppCore, MissingConfigurationFailsBeforeAnythingElse) {
  test::TempDir dir;
  AppCore core;
  StartupOptions o;
  o.base_dat = dir.File("Base.dat");
  o.recovery_dat = dir.File("Recovery.dat");
  EXPECT_EQ(core.StartUp(o), StartupStatus::kConfigFailed);
}

TEST(AppCore, ScansAnImageAndExportsTheCheckedFilesByteForByte) {
  const std::string image = test::TestDataPath("fixtures/disk-mbr.img");
  const nlohmann::json truth = test::GroundTruth("disk-mbr.img");
  ASSERT_TRUE(truth.is_object());

  ScriptedPrompt prompt;  // no question is expected; any would be refused
  SetUserPrompt(&prompt);
  AppCore core;
  // The single-instance lock and the start-up worker are both off, so the test does not depend on
  // another running instance.
  ASSERT_EQ(core.StartUp({.single_instance = false, .startup_worker = false}), StartupStatus::kOk);
  DeviceEntry entry;
  ASSERT_EQ(MakeImageEntry(image, entry), ImageCheck::kOk);
  ASSERT_EQ(core.CheckScanStart(&entry), ScanRefusal::kNone);
  ScanRequest request = core.MakeScanRequest(entry, kModeDisk);
  EXPECT_FALSE(request.device_with_volumes);
  // Nothing is written to the scan-data file.
  request.save_scan = false;
  ASSERT_TRUE(core.StartScan(request));
  while (!core.scan()->Done()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Done() is polled first, and Wait() then joins the scan.
  core.scan()->Wait();
  EXPECT_EQ(core.ScanState(), kScanFinished);
  EXPECT_TRUE(core.scan()->post_scan_ran());

  // Check every volume's root: all files of every partition.
  FoundFileStore& store = core.store();
  uint32_t volumes = 0;
  for (uint32_t v = kFirstRealVolume; v < store.VolumeCount(); ++v) {
    VolumeRecord header;
    // Only volumes whose file_count is above 5 are counted; the others have no entry 5, which is
    // the root.
    if (!store.CopyVolumeHeader(v, header) || header.file_count <= 5) continue;
    // Toggling an already checked root would uncheck it, so the root is toggled only when it is
    // not checked.
    if (store.CheckState(v, 5) != kChecked) store.ToggleCheck(v, 5);
    ++volumes;
  }
  ASSERT_GE(volumes, 4u);  // FAT32, NTFS, exFAT and FAT16
  const SelectionTotals totals = core.CheckedTotals();
  EXPECT_GT(totals.files, 0u);

  test::TempDir out;
  EXPECT_TRUE(core.CheckExportFolder(out.path(), totals.bytes).ok());
  // A folder that does not exist is refused as invalid.
  EXPECT_EQ(core.CheckExportFolder(out.File("missing"), totals.bytes).code, OutputCheck::kInvalid);
  EXPECT_TRUE(core.MayExportNow(prompt));
  auto job = core.MakeExportJob(out.path(), OverwritePolicy::kOverwrite, ReadErrorPolicy::kKeep);
  EXPECT_EQ(core.LastOutputFolder(), out.path());
  SaveAllToDirThread(*job);
  EXPECT_EQ(job->control.load(), kWorkerFinished);
  EXPECT_GT(job->totals.files_recovered, 0u);

  // Hashes go into a multiset because the export's folder layout may differ from the image's; each
  // expected file only has to appear somewhere.
  std::multiset<std::string> written;
  for (const auto& e : fs::recursive_directory_iterator(job->export_root))
    if (e.is_regular_file()) written.insert(FileMd5(e.path()));
  size_t compared = 0;
  for (const auto& f : truth["files"]) {
    // Deleted entries, directories and files without a hash are skipped.
    if (f["deleted"].get<bool>() || f["dir"].get<bool>() || !f.contains("md5") || f["md5"].is_null()) continue;
    EXPECT_TRUE(written.count(f["md5"].get<std::string>())) << f["path"];
    ++compared;
  }
  // More than 20 files must be compared, so a nearly empty ground truth cannot pass.
  EXPECT_GT(compared, 20u);
  core.Shutdown();
  // After shutdown no worker thread may be left.
  EXPECT_EQ(LiveWorkerCount(), 0);
  SetUserPrompt(nullptr);
}

}  // namespace
}  // namespace trovium::app
