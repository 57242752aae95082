/*
 * Answers the engine's questions during a scan and records how the reuse and save questions were
 * answered. Ask picks an answer from the flags, the terminal or a plain no, then stores it under
 * lock_. Inform notes load and save failures that arrive as messages, so reused, saved and
 * save_failed each combine an answer with a failure. asking_ is set only while AskTerminal waits
 * for typed input.
 */
#include "scan_prompt.h"
#include "cli_text.h"
#include "terminal_text.h"

#include <iostream>

#include "platform/interrupt.h"
#include "platform/terminal_input.h"
#include "rebuild/scan_data_hooks.h"
#include "scan/scan_pipeline.h"

namespace trovium::cli {
namespace {

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

bool TypedYes(const std::string& typed) {
  // Comparison is case-insensitive for ASCII, so " Yes " counts; the Chinese yes must match as
  // typed.
  std::string w = Trimmed(typed);
  for (char& c : w) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return w == "y" || w == "yes" || w == "是";
}

// Clears the progress line before a message on a terminal.
const char* LineStart() { return platform::StderrIsTerminal() ? "\r\033[K" : ""; }

}  // namespace

ScanPrompt::ScanPrompt(std::optional<bool> all, std::optional<bool> reuse, std::optional<bool> save)
    : all_(all), reuse_(reuse), save_(save) {}

void ScanPrompt::Inform(const std::string& text, const std::string&) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // A failure is recognised by the message text equalling the engine's constant.
    if (text == kLoadScanFailed) load_failed_ = true;
    if (text == kSaveScanFailed) save_failed_ = true;
  }
  std::cerr << LineStart() << TerminalSafe(EngineText(text)) << "\n";
}

bool ScanPrompt::AskTerminal(const std::string& text) {
  // asking_ is atomic so that another thread can read it without lock_ while the read blocks.
  asking_ = true;
  std::cerr << LineStart() << TerminalSafe(EngineText(text)) << Say(txt::kYesNoChoices) << std::flush;
  std::string typed;
  const platform::LineRead read = platform::ReadStdinLine(typed);
  if (read != platform::LineRead::kLine) std::cerr << "\n";
  asking_ = false;
  return read == platform::LineRead::kLine && TypedYes(typed);
}

bool ScanPrompt::Ask(const std::string& text, const std::string&) {
  const bool reuse_question = text == kReuseScanQuestion;
  const bool save_question = text == kSaveScanQuestion;
  std::optional<bool> fixed = all_;
  // A specific flag outranks --yes or --no for its own question: reuse_ true with all_ false
  // answers the reuse question yes.
  if (reuse_question && reuse_) fixed = reuse_;
  if (save_question && save_) fixed = save_;
  bool yes = false;
  if (fixed) {
    yes = *fixed;
    std::cerr << LineStart() << EngineText(text) << Say(yes ? txt::kAnsweredYes : txt::kAnsweredNo) << "\n";
  } else if (!reuse_question && !save_question) {
    std::cerr << LineStart() << EngineText(text) << Say(txt::kAnsweredNoUnasked) << "\n";
  } else if (!platform::StdinIsTerminal()) {
    std::cerr << EngineText(text) << Say(txt::kNoTerminalNoScanData) << "\n";
  } else {
    yes = AskTerminal(text);
  }
  // The lock is taken only to record the answer, never while waiting for one.
  std::lock_guard<std::mutex> hold(lock_);
  if (reuse_question) reuse_yes_ = yes;
  if (save_question) save_yes_ = yes;
  return yes;
}

PromptAnswer ScanPrompt::AskYesNoCancel(const std::string& text, const std::string& title) {
  // Without --yes or --no, a three-way question is cancelled rather than asked.
  if (!all_) {
    std::cerr << LineStart() << EngineText(text) << Say(txt::kAnsweredCancel) << "\n";
    return PromptAnswer::kCancel;
  }
  return Ask(text, title) ? PromptAnswer::kYes : PromptAnswer::kNo;
}

bool ScanPrompt::reused() const {
  std::lock_guard<std::mutex> hold(lock_);
  return reuse_yes_ && !load_failed_;
}

bool ScanPrompt::saved() const {
  std::lock_guard<std::mutex> hold(lock_);
  return save_yes_ && !save_failed_;
}

bool ScanPrompt::save_failed() const {
  std::lock_guard<std::mutex> hold(lock_);
  return save_yes_ && save_failed_;
}

}  // namespace trovium::cli
