/*
 * Draws recover's progress line on standard error, rewriting it in place with a carriage return
 * and the erase-line escape, and one mutex serialises every method. Pause clears the line and
 * pauses the work clock, so time spent waiting stays out of the remaining time. Show draws nothing
 * while paused or after Finish. drawn_ records whether a line is on screen, so clearing writes
 * nothing when none is.
 */
#include "progress_line.h"
#include "cli_text.h"
#include "terminal_text.h"

#include <cstdio>
#include <iostream>

namespace trovium::cli {

ProgressLine::ProgressLine(bool draw) : draw_(draw), clock_(std::chrono::steady_clock::now()) {}

void ProgressLine::Show(const ExportCopyProgress& p) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!draw_ || finished_ || clock_.paused()) return;
  std::cerr << "\r\033[K" << ProgressText(p, clock_.WorkedSeconds(std::chrono::steady_clock::now())) << std::flush;
  drawn_ = true;
}

void ProgressLine::Pause() {
  std::lock_guard<std::mutex> hold(lock_);
  clock_.Pause(std::chrono::steady_clock::now());
  ClearLocked();
}

void ProgressLine::Resume() {
  std::lock_guard<std::mutex> hold(lock_);
  clock_.Resume(std::chrono::steady_clock::now());
}

void ProgressLine::Finish() {
  std::lock_guard<std::mutex> hold(lock_);
  ClearLocked();
  finished_ = true;
}

// Callers must already hold lock_.
void ProgressLine::ClearLocked() {
  if (drawn_) std::cerr << "\r\033[K" << std::flush;
  drawn_ = false;
}

std::string ProgressText(const ExportCopyProgress& p, double worked_seconds) {
  std::string eta = "--:--";
  if (const auto left = RemainingSeconds(p.copied_bytes, p.total_bytes, worked_seconds)) {
    char b[40];
    // 3725 seconds left shows as 01:02:05; with no estimate the text stays "--:--".
    std::snprintf(b, sizeof b, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(*left / 3600),
                  static_cast<unsigned long long>(*left / 60 % 60), static_cast<unsigned long long>(*left % 60));
    eta = b;
  }
  char copied[32], total[32];
  // Bytes are shown in units of 1048576 with one decimal, so 5242880 shows as 5.0.
  std::snprintf(copied, sizeof copied, "%.1f", static_cast<double>(p.copied_bytes) / 1048576.0);
  std::snprintf(total, sizeof total, "%.1f", static_cast<double>(p.total_bytes) / 1048576.0);
  const std::string line = Say(txt::kCopyProgress, p.files_done, p.total_files, copied, total, eta);
  std::string name = TerminalSafe(p.current_name);
  // A longer name keeps "..." and its last 37 bytes, with the cut moved forward past continuation
  // bytes, so the result is at most 40 bytes.
  if (name.size() > 40) {
    // The end of the name, cut where a UTF-8 character begins.
    size_t cut = name.size() - 37;
    while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) ++cut;
    name = "..." + name.substr(cut);
  }
  return line + name;
}

}  // namespace trovium::cli
