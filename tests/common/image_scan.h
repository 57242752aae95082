#pragma once
// A deep scan aimed at a whole image, with the test's own chunk order and hit
// store, no pause before the post-scan step, and the settings of its mode.

#include <cstdint>
#include <string>

#include "core/notifier.h"
#include "scan/job_state.h"
#include "scan/scan_pipeline.h"

namespace trovium::test {

inline void AimScanAtImage(ScanParameter& scan, const std::string& image, uint64_t sectors, int32_t mode,
                           ChunkOrder& order, HitStore& hits, Notifier* window = nullptr) {
  scan.source.location = {image, image, 0, sectors, 0};
  scan.source.device_sectors = sectors;
  scan.mode = mode;
  scan.settings = DefaultScanSettings(scan.source, mode);
  scan.order = &order;
  scan.hits = &hits;
  scan.notifier = window;
  scan.post_scan_delay_ms = 0;
}

}  // namespace trovium::test
