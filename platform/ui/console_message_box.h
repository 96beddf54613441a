// Message boxes for a program that runs without a display: each box becomes
// one line on the standard error stream and is answered at once.
//
// The line: local time, the program's name, then the box's text; a caption
// other than the program's name (the engine's "Application Error") comes
// before the text. Line breaks inside the text become blanks, so one box is
// always one line (a service's log keeps one entry per box). The answer is
// the box's default button: the first button of its type, or the one that
// MB_DEFBUTTON2..4 names (IDOK for an MB_OK box).
#pragma once

#include <string>

#include "platform/core/message_box.h"

namespace platform {

// The line written for `request` (without its final line break), at time `when`.
std::string ConsoleMessageBoxLine(const MessageBoxRequest& request, const std::string& programName,
                                  long long when);
// The answer the default button of a box of `type` gives.
int DefaultButtonResult(UINT type);
// The sink: writes the line for `request` and returns the default button's answer.
int ShowConsoleMessageBox(const MessageBoxRequest& request);

}  // namespace platform
