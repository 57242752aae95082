#pragma once
// The codes of the diagnostic report channel, one list so that a report can
// be traced to what sent it.

namespace trovium {

enum ReportCode : int {
  kReportFatal = 1,            // start-up failures, a failed allocation, program end
  kReportExportStarted = 2,    // an export worker begins
  kReportCopySummary = 3,      // the copy summary line of an export or a save
  kReportMemHeaderDamage = 16,  // a managed block's header magic is wrong
  kReportMemGuardDamage = 17,   // a managed block's guard byte is wrong
  kReportMemCopyTooLong = 18,   // a copy larger than its managed block
  kReportMemAccounting = 19,    // allocation failed, or the accounting does not add up
  kReportMemStatus = 20,        // the memory manager's status text
  kReportScanMinutes = 22,      // "Scan minute: %u"
  kReportScanReadErrors = 23,   // "Disk scan error: N unreadable sectors in K ranges"
  kReportExportReadErrors = 24, // read errors while exporting
  kReportVideoFragments = 25,  // "Find Canon fragment: a / b" after the post-scan step
  kReportVideosRebuilt = 26,   // "Rebuild mov: N" / "Rebuild mts: N"
  kReportQuickCopy = 27,        // save current file and quick open
  kReportRealPartInfo = 27,     // "Add real part info": mounted volumes added at scan start
};

}  // namespace trovium
