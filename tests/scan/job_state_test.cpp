/*
 * Tests the shared job state that PrepareScanSettings turns into a ScanSettings block for the
 * current source and recovery mode. The fixture resets that state before and after each test, and
 * case loops reset it again per case, because the setters leave their values behind. Each scan
 * follows the order SetRecoveryMode, then SetCurrentSource, then PrepareScanSettings, then
 * GetScanSettings.
 */
#include <gtest/gtest.h>

#include "scan/job_state.h"

namespace trovium {
namespace {

// Only the start and sector count are set; the other VolumeRecord fields keep their defaults.
VolumeRecord Source(uint64_t start, uint64_t count) {
  VolumeRecord s;
  s.start_lba = start;
  s.sector_count = count;
  return s;
}

class JobState : public ::testing::Test {
 protected:
  void SetUp() override { ResetJobStateForTesting(); }
  void TearDown() override { ResetJobStateForTesting(); }
};

TEST_F(JobState, FirstScanTakesTheDefaultsOfTheMode) {
  struct Case {
    int32_t mode;
    uint8_t align;
    uint8_t show_all;
  } cases[] = {{kModeAll, 0, 1}, {kModeDeleted, 1, 2}, {kModeRecycle, 1, 2}, {kModeDisk, 0, 1}};
  for (const Case& c : cases) {
    ResetJobStateForTesting();
    SetRecoveryMode(c.mode);
    SetCurrentSource(Source(2048, 100000));
    PrepareScanSettings();
    const ScanSettings s = GetScanSettings();
    EXPECT_TRUE(ScanSettingsFilled());
    // The scan range and priority start copy the source. A priority size of 0 means no priority
    // range.
    EXPECT_EQ(s.ScanRangeStart, 2048u);
    EXPECT_EQ(s.ScanRangeCount, 100000u);
    EXPECT_EQ(s.PriorityStart, 2048u);
    EXPECT_EQ(s.PrioritySize, 0u);
    EXPECT_EQ(s.AlignCarvedFiles, c.align) << c.mode;
    EXPECT_EQ(s.ShowAllFoundFiles, c.show_all) << c.mode;
    // OptionOn is true only for 1, so the 2 set by the deleted and recycle modes reads as off.
    EXPECT_EQ(OptionOn(s.ShowAllFoundFiles), c.show_all == 1) << c.mode;
    EXPECT_TRUE(OptionOn(s.AnalyseNtfs) && OptionOn(s.ShowWhileScanning) && !OptionOn(s.RemoveDuplicateFiles));
  }
}

TEST_F(JobState, AStoredBlockIsKeptByTheNextScan) {
  // The settings dialog may store a block before any scan prepared one.
  SetCurrentSource(Source(2048, 100000));
  ScanSettings s = DefaultScanSettings(Source(2048, 100000), kModeAll);
  s.AnalyseNtfs = kOptionOff;
  // A block built by DefaultScanSettings alone does not count as filled; only SetScanSettings
  // fills it.
  EXPECT_FALSE(ScanSettingsFilled());
  SetScanSettings(s);
  EXPECT_TRUE(ScanSettingsFilled());
  // Prepare keeps the stored block instead of writing the defaults over it.
  PrepareScanSettings();
  EXPECT_EQ(GetScanSettings().AnalyseNtfs, kOptionOff);
}

TEST_F(JobState, LaterScanKeepsOnlyAPriorityRangeInsideTheNewSource) {
  struct Case {
    uint64_t priority_start, priority_size;
    bool kept;
  } cases[] = {
      {3000, 1000, true},                 // inside
      {2048, 50000, true},                // exactly the new range
      {3000, 60000, false},               // ends past the smaller partition
      {1000, 10, false},                  // starts before it
      {3000, ~uint64_t{0} - 100, false},  // would wrap around
  };
  for (const Case& c : cases) {
    ResetJobStateForTesting();
    SetCurrentSource(Source(2048, 100000));
    PrepareScanSettings();
    ScanSettings s = GetScanSettings();
    s.PriorityStart = c.priority_start;
    s.PrioritySize = c.priority_size;
    s.RemoveDuplicateFiles = 1;
    SetScanSettings(s);
    // The second source covers [2048, 52048). Prepare recomputes the scan range but keeps the
    // stored choices. It resets the priority range to start 2048 and size 0 unless the range lies
    // wholly inside that span. For example, 3000 + 60000 ends at 63000 and is dropped, and the
    // last case overflows when start and size are added.
    SetCurrentSource(Source(2048, 50000));
    PrepareScanSettings();
    s = GetScanSettings();
    EXPECT_EQ(s.ScanRangeCount, 50000u);
    EXPECT_EQ(s.RemoveDuplicateFiles, 1u);  // the user's choices stay
    EXPECT_EQ(s.PriorityStart, c.kept ? c.priority_start : 2048u) << c.priority_start;
    EXPECT_EQ(s.PrioritySize, c.kept ? c.priority_size : 0u) << c.priority_start;
  }
}

TEST_F(JobState, ModeLockFollowsEachScan) {
  SetRecoveryMode(kModeAll);
  SetCurrentSource(Source(0, 1000));
  PrepareScanSettings();
  SetRecoveryMode(kModeDeleted);
  // A later scan in the deleted mode sets the lock even though a block already exists.
  PrepareScanSettings();
  EXPECT_EQ(GetScanSettings().ShowAllFoundFiles, kOptionLocked);
  EXPECT_FALSE(OptionOn(GetScanSettings().ShowAllFoundFiles));
  SetRecoveryMode(kModeAll);
  // Switching back to the all mode lifts the lock and restores 1.
  PrepareScanSettings();
  EXPECT_EQ(GetScanSettings().ShowAllFoundFiles, kOptionOn);
}

TEST_F(JobState, ModeNames) {
  EXPECT_EQ(RecoveryModeName(kModeDeleted), "Recovery del file");
  EXPECT_EQ(RecoveryModeName(kModeRecycle), "Recovery recycle file");
  // An unknown mode such as 0 has an empty name.
  EXPECT_EQ(RecoveryModeName(0), "");
}

}  // namespace
}  // namespace trovium
