#pragma once
// The texts of the two progress displays, by record kind: the modal progress
// dialog (title line and four lines) and the scan progress bar under the
// results (two lines). No toolkit here, so the texts are tested without one.

#include <string>
#include <vector>

#include "io/progress.h"

namespace trovium::app {

struct ProgressLines {
  std::string title;
  std::vector<std::string> lines;
  bool show_bar = false;
  int bar = -1;  // 0..100; -1: leave the bar as it is
};

// Whether the progress dialog shows its bar for records of `kind` (kinds 1, 5
// and 11 have none, and their lines move up).
bool DialogShowsBar(uint32_t kind);

// The modal progress dialog. `previous` is what the dialog last showed for
// the same kind (empty after a layout change): a line whose source says
// "nothing new" (ScanTimeText false) keeps its text from there.
ProgressLines DialogProgressLines(const ProgressReport& r, const ProgressLines& previous);

// The scan progress bar: lines[0] and lines[1] are its two lines; title is
// unused. A kind it has no texts for returns `previous` unchanged.
ProgressLines ScanBarProgressLines(const ProgressReport& r, const ProgressLines& previous);

// Percentage of done in total for the scan ranges (in sectors): done capped
// at total, both in MiB; -1 while the range is 2048 sectors or less.
int ScanRangePercent(uint64_t done_sectors, uint64_t total_sectors);

}  // namespace trovium::app
