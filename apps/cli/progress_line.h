#pragma once
// recover's progress line on standard error: files and MB done, the time
// remaining and the current file, redrawn in place on a terminal. A question
// or message takes the line: Pause clears it and stops the clock behind the
// remaining time, Resume lets both go on. Safe to call from any thread.

#include <mutex>
#include <string>

#include "io/progress.h"
#include "work_clock.h"

namespace trovium::cli {

class ProgressLine {
 public:
  // draw: standard error is a terminal; else nothing is ever drawn.
  explicit ProgressLine(bool draw);
  // Redraws the line from p, unless paused.
  void Show(const ExportCopyProgress& p);
  void Pause();
  void Resume();
  // Clears the line for good (the export ended).
  void Finish();

 private:
  void ClearLocked();
  std::mutex lock_;
  const bool draw_;
  bool drawn_ = false;
  bool finished_ = false;
  WorkClock clock_;
};

// The text of the line for p after worked_seconds of work.
std::string ProgressText(const ExportCopyProgress& p, double worked_seconds);

}  // namespace trovium::cli
