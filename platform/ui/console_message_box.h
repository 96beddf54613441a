// Message boxes for a program that runs without a display: each box becomes
// one line on the standard error stream and is answered at once.
//
// The line: local time, the program's name, then the box's text; a caption
// other than the program's name (the engine's "Application Error") comes
// before the text. A box with an owner window whose caption is not the
// program's name (a bridge's window named for its port, among several) names
// that caption first, so that each line says which window it is about. Line breaks inside the text become blanks, so
// one box is always one line (a service's log keeps one entry per box). The answer is IDOK, the one button of every
// box.
#pragma once

#include <string>

#include "platform/core/message_box.h"

namespace platform {

// The line written for `request` (without its final line break), at time
// `when`; `ownerCaption` is the caption of the request's owner (empty: none).
std::string ConsoleMessageBoxLine(const MessageBoxRequest& request, const std::string& programName, long long when,
                                  const std::string& ownerCaption = {});
// The sink: writes the line for `request` (asking its owner for the owner's
// caption) and returns IDOK.
int ShowConsoleMessageBox(const MessageBoxRequest& request);

}  // namespace platform
