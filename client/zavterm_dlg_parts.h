// What the source files of CZavtermDlg share: its timers, the text each line
// ending appends and the name of each connection kind.
#pragma once

#include "platform/core/win_types.h"

namespace client {

// The window's timers.
inline constexpr UINT_PTR kTimerFileSend = 1;      // feeds a file being sent, refreshes its progress
inline constexpr UINT_PTR kTimerCloseSocket = 2;   // closes the socket that "断开" shut down
inline constexpr UINT_PTR kTimerComPortAgree = 3;  // an RFC 2217 server has not agreed in time

// What line ending `ending` (CZavtermDlg::LineEnding) appends to a text send.
const char* LineEndingText(int ending);
// The name of connection kind `kind` (CZavtermDlg::ConnectionKind), as the menu and the title show it.
const char* ConnectionKindName(int kind);

}  // namespace client
