#pragma once
// How scan answers the engine's questions. Whether to reuse saved scan data
// and whether to save it: from --reuse-scan / --save-scan, else from --yes /
// --no, else by asking the person at the terminal, else no (said so: a
// script is never left waiting and nothing is reused on a guess). Other
// questions: --yes / --no, else no. While a question waits, the progress
// line keeps still.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "core/user_prompt.h"

namespace trovium::cli {

class ScanPrompt : public UserPrompt {
 public:
  // all: --yes (true) / --no (false); reuse and save: --reuse-scan, --save-scan.
  ScanPrompt(std::optional<bool> all, std::optional<bool> reuse, std::optional<bool> save);

  void Inform(const std::string& text, const std::string& title) override;
  bool Ask(const std::string& text, const std::string& title) override;
  PromptAnswer AskYesNoCancel(const std::string& text, const std::string& title) override;

  // A question waits for an answer typed at the terminal.
  bool asking() const { return asking_.load(); }
  // The saved data was loaded (reuse answered yes and no failure told).
  bool reused() const;
  // The scan data was written (save answered yes and no failure told).
  bool saved() const;
  // Saving was answered yes and failed.
  bool save_failed() const;

 private:
  bool AskTerminal(const std::string& text);

  mutable std::mutex lock_;
  const std::optional<bool> all_, reuse_, save_;
  std::atomic<bool> asking_{false};
  bool reuse_yes_ = false, load_failed_ = false, save_yes_ = false, save_failed_ = false;
};

}  // namespace trovium::cli
