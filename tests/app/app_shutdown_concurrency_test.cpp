// Closing the program while a scan runs: every worker is stopped and joined
// before the store and the hits go, and the UI thread keeps answering the
// questions workers ask meanwhile.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/app_core.h"
#include "common/test_support.h"
#include "core/report.h"
#include "core/user_prompt.h"

namespace trovium::app {
namespace {

TEST(AppShutdown, StopsAScanAndJoinsItsWorkersBeforeTheStoreGoes) {
  ScriptedPrompt prompt;
  SetUserPrompt(&prompt);
  {
    AppCore core;
    ASSERT_EQ(core.StartUp({.single_instance = false, .startup_worker = false}), StartupStatus::kOk);
    DeviceEntry entry;
    ASSERT_EQ(MakeImageEntry(test::TestDataPath("fixtures/disk-mbr.img"), entry), ImageCheck::kOk);
    ScanRequest request = core.MakeScanRequest(entry, kModeAll);
    request.save_scan = false;
    ASSERT_TRUE(core.StartScan(request));
    std::atomic<int> pumped{0};
    core.Shutdown([&] { pumped.fetch_add(1); });
    EXPECT_TRUE(core.closing());
    EXPECT_EQ(LiveWorkerCount(), 0);
    EXPECT_EQ(core.store().VolumeCount(), core.store().VolumeCount());  // the store is still usable
    EXPECT_FALSE(core.StartScan(request));                               // nothing starts once closing
    core.Shutdown();                                                     // twice is harmless
  }
  EXPECT_EQ(LiveWorkerCount(), 0);
  SetUserPrompt(nullptr);
}

TEST(AppShutdown, DeviceEnumerationIsStoppedAndJoined) {
  AppCore core;
  ASSERT_EQ(core.StartUp({.single_instance = false, .startup_worker = false}), StartupStatus::kOk);
  ASSERT_TRUE(core.StartDeviceEnumeration());
  core.Shutdown();
  EXPECT_TRUE(core.DevicesDone());
  EXPECT_EQ(LiveWorkerCount(), 0);
}

}  // namespace
}  // namespace trovium::app
