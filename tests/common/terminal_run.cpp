/*
 * Runs trovium-cli under forkpty on a terminal 250 columns wide and 50 rows high, and collects
 * everything it prints into one buffer. ReadSome is the only reader, and WaitFor and Finish both
 * poll through it in 100 ms steps. WaitFor's matched_ offset keeps successive waits from matching
 * the same text twice. ScreenLines replays the collected bytes the way a simple terminal would, so
 * tests can check what stays visible.
 */
#include "common/terminal_run.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

extern char** environ;

namespace trovium::test {
namespace {

constexpr auto kPatience = std::chrono::minutes(2);

}  // namespace

TerminalRun::TerminalRun(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  const std::string program = std::string(TROVIUM_BIN_DIR) + "/trovium-cli";
  // Everything the child needs is made before the fork.
  std::vector<std::string> args_all{program};
  args_all.insert(args_all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : args_all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_all;
  // Copies the test's environment, leaving out each variable that env sets again, so the caller's
  // value replaces it instead of appearing twice.
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // The comparison includes the '=' so that a name such as LANGUAGE is not dropped by an entry
    // for LANG.
    for (const std::string& mine : env) replaced |= mine.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) env_all.push_back(entry);
  }
  env_all.insert(env_all.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& e : env_all) envp.push_back(e.data());
  envp.push_back(nullptr);

  winsize size{};
  size.ws_row = 50;
  size.ws_col = 250;
  // The child gets the pty's other side as its terminal; master_ is the parent's end, used both
  // for reading output and for typing.
  pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  // With no child there is no terminal either, so ReadSome and Type do nothing.
  if (pid_ < 0) master_ = -1;
}

TerminalRun::~TerminalRun() {
  // Kills and reaps a program that Finish did not collect, because Finish sets pid_ to -1 once it
  // has waited.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
}

bool TerminalRun::ReadSome(int wait_ms) {
  if (ended_ || master_ < 0) return false;
  pollfd p{master_, POLLIN, 0};
  const int ready = ::poll(&p, 1, wait_ms);
  // A timeout or an interrupted poll does not end the output; only a poll error other than EINTR
  // returns false.
  if (ready <= 0) return ready == 0 || errno == EINTR;
  char buf[4096];
  const ssize_t n = ::read(master_, buf, sizeof buf);
  if (n > 0) {
    output_.append(buf, static_cast<size_t>(n));
    return true;
  }
  if (n < 0 && errno == EINTR) return true;
  ended_ = true;  // EIO: every holder of the terminal's other side has closed it
  return false;
}

bool TerminalRun::WaitFor(const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    // Searching from matched_ means each WaitFor sees only the text after the previous match.
    const size_t at = output_.find(text, matched_);
    if (at != std::string::npos) {
      matched_ = at + text.size();
      return true;
    }
    if (!ReadSome(100) || std::chrono::steady_clock::now() > deadline) return false;
  }
}

void TerminalRun::Type(const std::string& keys) {
  if (master_ < 0) return;
  size_t done = 0;
  while (done < keys.size()) {
    const ssize_t n = ::write(master_, keys.data() + done, keys.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

int TerminalRun::Finish() {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Reads until the terminal's other side closes, so all output is in output_ before the exit
  // status is collected.
  while (ReadSome(100)) {
    if (std::chrono::steady_clock::now() > deadline) return -1;  // the destructor ends it
  }
  int status = 0;
  const pid_t got = ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return got > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> ScreenLines(const std::string& output) {
  std::vector<std::string> lines(1);
  size_t row = 0, col = 0;
  for (size_t i = 0; i < output.size(); ++i) {
    const char c = output[i];
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      if (++row == lines.size()) lines.emplace_back();
    } else if (c == '\b') {
      if (col > 0) --col;
    } else if (c == '\033') {
      // An ESC not followed by '[' is dropped, and the next character is then drawn as ordinary
      // text.
      if (i + 1 >= output.size() || output[i + 1] != '[') continue;
      size_t end = i + 2;
      while (end < output.size() && !(output[end] >= 0x40 && output[end] <= 0x7E)) ++end;
      // An escape sequence cut off at the end of the output ends the replay.
      if (end >= output.size()) break;
      const std::string params = output.substr(i + 2, end - i - 2);
      // Only ESC [ K and ESC [ 0 K erase, cutting the line at the cursor; every other sequence is
      // skipped.
      if (output[end] == 'K' && (params.empty() || params == "0") && col < lines[row].size()) lines[row].resize(col);
      i = end;
    } else {
      std::string& line = lines[row];
      // Writing past the line's end pads it with spaces, so text after a carriage return
      // overwrites in place.
      if (line.size() <= col) line.resize(col + 1, ' ');
      line[col++] = c;
    }
  }
  return lines;
}

}  // namespace trovium::test
