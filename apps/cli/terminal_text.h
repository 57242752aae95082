#pragma once
// Names read from a disk, made safe to print on a terminal: a crafted name
// must not move the cursor, set the window title or split a line.

#include <string>
#include <string_view>

namespace trovium::cli {

// `text` with every control character (C0, DEL, and C1 as UTF-8) shown as
// '^', as the Sleuth Kit's listings show them; everything else unchanged.
std::string TerminalSafe(std::string_view text);

}  // namespace trovium::cli
