/*
 * Answers the export engine's questions for recover. Ask tells the overwrite question from any
 * other by a fixed suffix and holds lock_ for the whole question, so overwrite_all_ is read and
 * set by one question at a time. Both kinds of question try the fixed --yes or --no answer first,
 * then the terminal. Each message and each wait for input pauses the progress line and resumes it
 * afterwards. ReadAnswer reports end of input or Ctrl-C as no answer, and on Ctrl-C it calls stop.
 */
#include "recover_prompt.h"
#include "cli_text.h"
#include "terminal_text.h"

#include <cstring>
#include <iostream>
#include <utility>

#include "export/export_engine.h"
#include "platform/terminal_input.h"

namespace trovium::cli {
namespace {

std::string Trimmed(const std::string& s) {
  // Only spaces, tabs and CRs are trimmed; a line made only of those becomes empty.
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::string AsciiLower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

OverwriteReply ParseOverwriteReply(const std::string& typed) {
  const std::string t = Trimmed(typed);
  // Single letters keep their case: n is no, N is none.
  if (t.empty() || t == "n") return OverwriteReply::kNo;
  if (t == "y" || t == "Y") return OverwriteReply::kYes;
  if (t == "a" || t == "A") return OverwriteReply::kAll;
  if (t == "N") return OverwriteReply::kNone;
  const std::string w = AsciiLower(t);
  // Words are compared after ASCII lowering, so "YES" and "Yes" count; the Chinese words must
  // match exactly as typed.
  if (w == "yes" || t == "是" || t == "覆盖") return OverwriteReply::kYes;
  if (w == "no" || t == "否" || t == "跳过") return OverwriteReply::kNo;
  if (w == "all" || t == "全部" || t == "全部覆盖") return OverwriteReply::kAll;
  if (w == "none" || t == "全部跳过") return OverwriteReply::kNone;
  return OverwriteReply::kUnknown;
}

RecoverPrompt::RecoverPrompt(std::optional<bool> fixed, bool json, ProgressLine& line, std::function<void()> stop)
    : fixed_(fixed), json_(json), line_(line), stop_(std::move(stop)) {}

void RecoverPrompt::Inform(const std::string& text, const std::string& title) {
  // The export's closing summary: the command prints its own, in its language.
  if (title == kExportDoneTitle) return;
  // The line is cleared before the message and allowed back after it.
  line_.Pause();
  (json_ ? std::cerr : std::cout) << TerminalSafe(EngineText(text)) << std::endl;
  line_.Resume();
}

bool RecoverPrompt::Ask(const std::string& text, const std::string&) {
  std::lock_guard<std::mutex> hold(lock_);
  const size_t suffix = std::strlen(kExistsQuestionSuffix);
  // The strict '>' leaves at least one character before the suffix, and that text is passed on as
  // the path.
  if (text.size() > suffix && text.compare(text.size() - suffix, suffix, kExistsQuestionSuffix) == 0)
    return AskOverwrite(text.substr(0, text.size() - suffix));
  return AskOther(text);
}

PromptAnswer RecoverPrompt::AskYesNoCancel(const std::string& text, const std::string& title) {
  // The answer is never cancel, only Ask's yes or no.
  return Ask(text, title) ? PromptAnswer::kYes : PromptAnswer::kNo;
}

bool RecoverPrompt::AskOverwrite(const std::string& path) {
  // Answers are tried in order: the fixed flag, then a standing all or none, then the terminal.
  if (fixed_) return *fixed_;
  if (overwrite_all_) return *overwrite_all_;
  const std::string shown = TerminalSafe(path);
  const std::string question = Say(txt::kExistsQuestion, shown);
  if (!platform::StdinIsTerminal()) {
    // Nobody to answer: this and every later clash are skipped, said once.
    overwrite_all_ = false;
    line_.Pause();
    std::cerr << question << Say(txt::kNoTerminalSkipAll) << "\n" << std::flush;
    line_.Resume();
    return false;
  }
  line_.Pause();
  std::cerr << question << Say(txt::kOverwriteChoices) << std::flush;
  OverwriteReply reply = OverwriteReply::kUnknown;
  // The question is repeated until a reply is recognised. Ended input or Ctrl-C counts as none, so
  // later clashes are not asked either.
  for (;;) {
    std::string typed;
    if (!ReadAnswer(typed)) {
      reply = OverwriteReply::kNone;  // nobody answers the rest either
      break;
    }
    reply = ParseOverwriteReply(typed);
    if (reply != OverwriteReply::kUnknown) break;
    std::cerr << Say(txt::kAnswerYnAN) << std::flush;
  }
  line_.Resume();
  // all answers this clash yes as well, and none answers it no.
  if (reply == OverwriteReply::kAll) overwrite_all_ = true;
  if (reply == OverwriteReply::kNone) overwrite_all_ = false;
  return reply == OverwriteReply::kYes || reply == OverwriteReply::kAll;
}

bool RecoverPrompt::AskOther(const std::string& text) {
  // No standing answer is kept here, so each question is asked afresh. Without a terminal, or when
  // input ends, the answer is no.
  if (fixed_) return *fixed_;
  line_.Pause();
  bool yes = false;
  if (!platform::StdinIsTerminal()) {
    std::cerr << TerminalSafe(EngineText(text)) << Say(txt::kNoTerminalNo) << "\n";
  } else {
    std::cerr << TerminalSafe(EngineText(text)) << Say(txt::kYesNoChoices) << std::flush;
    std::string typed;
    if (ReadAnswer(typed)) {
      const std::string w = AsciiLower(Trimmed(typed));
      // Only y, yes or the Chinese yes give true; any other text is no, and the question is not
      // asked again.
      yes = w == "y" || w == "yes" || w == "是";
    }
  }
  line_.Resume();
  return yes;
}

bool RecoverPrompt::ReadAnswer(std::string& typed) {
  const platform::LineRead read = platform::ReadStdinLine(typed);
  if (read == platform::LineRead::kLine) return true;
  // The newline moves later output off the question's line.
  std::cerr << "\n";
  if (read == platform::LineRead::kStopped && stop_) stop_();
  return false;
}

}  // namespace trovium::cli
