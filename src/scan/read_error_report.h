#pragma once
// What the deep scan tells the user about the sectors it could not read.

#include <cstdint>
#include <string>
#include <vector>

#include "core/report_codes.h"
#include "io/bad_sector_map.h"

namespace trovium {

inline constexpr int kScanReadErrorReportCode = kReportScanReadErrors;

// The message for `sectors` unreadable sectors: false (and no text) when there
// are none. Any number is stated as it is, with its size in KB below 1 MB, in
// MB up to 2000 MB and in GB beyond (two decimals, independent of the locale).
// A removable device gets the advice about cables and ports appended.
bool ScanReadErrorText(uint64_t sectors, bool removable, std::string& out);

// "Disk scan error: N unreadable sectors in K ranges", the report that follows the message.
std::string ScanReadErrorReportText(uint64_t sectors, uint64_t ranges);

// Shows the message through the user prompt and reports it (code 23) when
// there are unreadable sectors; true when it did.
bool ReportScanReadErrors(const std::vector<SectorRange>& unreadable, bool removable);

}  // namespace trovium
