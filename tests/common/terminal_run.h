#pragma once
// The built trovium-cli run on a pseudo-terminal of its own, as a person at a
// terminal would run it: standard input, output and error are the terminal,
// so it draws its progress line and asks its questions. The test reads what
// the terminal shows and types answers.

#include <sys/types.h>

#include <string>
#include <vector>

namespace trovium::test {

class TerminalRun {
 public:
  // args as the program gets them; env entries "NAME=value" are set for it
  // alone, on top of the test's environment.
  TerminalRun(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
  ~TerminalRun();  // ends the program if it still runs
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  bool started() const { return pid_ > 0; }

  // Reads the output until `text` appears after the previous match. False
  // when the output ends first, or after two minutes without it (a program
  // that hangs fails the test instead of stopping the suite).
  bool WaitFor(const std::string& text);

  // Types `keys` as they are ("y\n" answers y; "\x03" is Ctrl-C).
  void Type(const std::string& keys);

  // Reads the output to its end and returns the exit code (-1 when the
  // program did not exit normally or had to be ended after two minutes).
  int Finish();

  // Every byte the terminal got, echoes of the typed answers included.
  const std::string& output() const { return output_; }

 private:
  bool ReadSome(int wait_ms);  // false at the end of the output
  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
  std::string output_;
  size_t matched_ = 0;
};

// The lines a terminal shows after `output`: a carriage return goes back to
// the start of the line, ESC [ K clears from the cursor to the end of the
// line, other escape sequences change nothing.
std::vector<std::string> ScreenLines(const std::string& output);

}  // namespace trovium::test
