// Inside the dialog framework: what the shared dialog code (data exchange)
// asks of the implementation that runs the windows (Qt widgets, or none).
#pragma once

#include "platform/core/win_types.h"

class CMenu;

namespace platform {

// The control behind `control` is an edit (one line or several): a failed
// exchange selects its text.
bool IsEditControl(HWND control);

// Makes `menu` a dialog's system menu with the usual commands for a window of
// `style`: what a fixed-size window can do (move, minimise and maximise with
// their boxes, close).
void FillSystemMenu(CMenu& menu, DWORD style);

}  // namespace platform
