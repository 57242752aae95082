#pragma once
// The hits of a deep scan of an image through the real pipeline (reader and
// handler threads, the examination of every sector), in LBA order.

#include <gtest/gtest.h>

#include "common/image_scan.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/notifier.h"
#include "core/user_prompt.h"
#include "scan/scan_pipeline.h"

namespace trovium::test {

inline std::vector<ScanHit> DeepScanHits(const std::string& image) {
  CSectorSource src;
  EXPECT_TRUE(OpenImage(image, src));
  const uint64_t sectors = GetSourceSize(src) / kSectorBytes;
  CloseSource(src);
  ChunkOrder order;
  HitStore store;
  ScriptedPrompt prompt;
  RecordingNotifier window;
  SetUserPrompt(&prompt);
  std::vector<ScanHit> hits;
  {
    ScanParameter scan;
    AimScanAtImage(scan, image, sectors, kModeAll, order, store, &window);
    EXPECT_TRUE(StartDeepScan(scan));
    WaitDeepScan(scan);
    EXPECT_EQ(scan.ScanCompleted.load(), 1);
    HitList all{MemAllocator<ScanHit>(kTagCollectedHits)};
    CollectHits(store, all, false, false);
    hits.assign(all.begin(), all.end());
    ShutdownDeepScan(scan);
  }
  SetUserPrompt(nullptr);
  std::stable_sort(hits.begin(), hits.end(), [](const ScanHit& a, const ScanHit& b) { return a.lba < b.lba; });
  return hits;
}

}  // namespace trovium::test
