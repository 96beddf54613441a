// What the source files of CZavtermDlg share: its timers and the text each
// line ending appends.
#pragma once

#include "platform/core/win_types.h"

namespace client {

// The window's timers.
inline constexpr UINT_PTR kTimerFileSend = 1;     // feeds a file being sent, refreshes its progress
inline constexpr UINT_PTR kTimerCloseSocket = 2;  // closes the socket that "断开" shut down

// What line ending `ending` (CZavtermDlg::LineEnding) appends to a text send.
const char* LineEndingText(int ending);

}  // namespace client
