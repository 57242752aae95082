#pragma once
// The video fragment scans in place of the deep scan's handler: the MOV/MP4
// scan (the "MovFragRecovery" switch) or the MTS scan ("MtsFragRecovery"),
// each followed by its rebuild, whose volume goes to the found-file store.

#include "scan/scan_pipeline.h"
#include "store/store.h"

namespace trovium {

// True when the switches ask for a video fragment scan.
bool VideoFragmentScanWanted();

// Makes `scan` a video fragment scan: the reader starts
// VideoFragmentScanHandThread, nothing is offered from or saved to the
// scan-data file (its hits carry records the file does not keep), and the
// post-scan step is the rebuild, adding its volume to `store` when it made
// any file. `local_name` is the "LocalName" value (mp4 or mov).
void UseVideoFragmentScan(ScanParameter& scan, FoundFileStore& store, std::string local_name);

void VideoFragmentScanHandThread(ScanParameter& scan);

}  // namespace trovium
