// Acting on a dialog's controls as the window system delivers a person's
// actions: a button's click reaches the dialog as its command.
#pragma once

#include "platform/ui/afx.h"

namespace testsupport {

// Presses button `id` of `dialog` (as a click does).
void PressButton(CWnd& dialog, int id);

}  // namespace testsupport
