#pragma once
// The program's own message boxes, asked on the UI thread: the title is the
// program's name and the buttons speak Chinese whatever the Qt translation.

#include <string>

class QWidget;

namespace trovium::ui {

// The window title of every box: the configuration's "LocalName".
std::string ProgramTitle();

void ShowMessage(QWidget* parent, const std::string& text);
// Yes/No; true for Yes.
bool AskYesNo(QWidget* parent, const std::string& text);

}  // namespace trovium::ui
