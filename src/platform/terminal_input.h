#pragma once
// Whether questions can be asked on standard input, reading the answers, and
// the language the person at the terminal reads.

#include <string>

namespace trovium::platform {

// True when standard input is a terminal.
bool StdinIsTerminal();

enum class LineRead { kLine, kEnd, kStopped };

// One line from standard input, without its newline. Waits in short steps so
// that Ctrl-C (StopRequested) ends the wait: kStopped then; kEnd when input
// ended or failed before a newline came.
LineRead ReadStdinLine(std::string& line);

// True when the messages locale (LC_ALL, else LC_MESSAGES, else LANG, the
// first one set) is Chinese.
bool ChineseMessages();

}  // namespace trovium::platform
