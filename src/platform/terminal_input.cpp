/*
 * Reads answers from standard input. It polls in 100 ms steps so a stop request is seen between
 * waits, then reads one byte per call once input is ready. ChineseMessages takes the language from
 * the first non-empty locale variable.
 */
#include "platform/terminal_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/interrupt.h"

namespace trovium::platform {

bool StdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

LineRead ReadStdinLine(std::string& line) {
  line.clear();
  for (;;) {
    if (StopRequested()) return LineRead::kStopped;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    // A timeout or EINTR loops back and checks StopRequested again.
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) return LineRead::kEnd;
    if (ready <= 0) continue;
    // A byte at a time: nothing after the newline is taken from the input.
    char c = 0;
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return LineRead::kEnd;
    if (c == '\n') return LineRead::kLine;
    line.push_back(c);
  }
}

bool ChineseMessages() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    // An empty variable is skipped and the first non-empty one decides, so LC_ALL=C with
    // LANG=zh_CN gives false.
    if (v && *v) return std::strncmp(v, "zh", 2) == 0;
  }
  return false;
}

}  // namespace trovium::platform
