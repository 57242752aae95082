#pragma once
// How recover answers the engine's questions: from --yes or --no when given,
// else by asking the person at the terminal, else no (a script is never left
// waiting and nothing is overwritten on a guess). The overwrite question also
// takes "all" and "none", which answer it for every later clash of this
// export. While a question waits, the progress line is cleared and its clock
// stopped, so that the waiting neither hides the question nor counts into
// the remaining time. English, or Chinese under a Chinese locale.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/user_prompt.h"
#include "progress_line.h"

namespace trovium::cli {

// A typed answer to the overwrite question.
enum class OverwriteReply { kYes, kNo, kAll, kNone, kUnknown };

// y/yes, n/no or an empty line, A/a/all, N/none, or the Chinese words; the
// single letters as the choices show them, whole words in any case.
OverwriteReply ParseOverwriteReply(const std::string& typed);

class RecoverPrompt : public UserPrompt {
 public:
  // fixed: the answer of --yes (true) or --no (false). json: messages go to
  // standard error, standard output holds the JSON summary. stop: called
  // when Ctrl-C ends the wait for an answer, to stop the export at once
  // (else it could end meanwhile and count as complete).
  RecoverPrompt(std::optional<bool> fixed, bool json, ProgressLine& line, std::function<void()> stop);

  void Inform(const std::string& text, const std::string& title) override;
  bool Ask(const std::string& text, const std::string& title) override;
  PromptAnswer AskYesNoCancel(const std::string& text, const std::string& title) override;

 private:
  bool AskOverwrite(const std::string& path);
  bool AskOther(const std::string& text);
  bool ReadAnswer(std::string& typed);  // false when input ended or Ctrl-C came

  std::mutex lock_;  // one question at a time
  const std::optional<bool> fixed_;
  const bool json_;
  ProgressLine& line_;
  const std::function<void()> stop_;
  std::optional<bool> overwrite_all_;  // a standing "all" (true) or "none" (false)
};

}  // namespace trovium::cli
