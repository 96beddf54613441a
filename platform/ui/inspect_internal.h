// Inside the dialog framework: the hooks behind inspect.h and the paint DCs.
#pragma once

#include "platform/core/wnd.h"

class CDialog;
class QPainter;

namespace platform {

// Runs the first queued OnNextDialogShown callback for `dialog`, if any.
void RunDialogShownCallback(CDialog& dialog);
// The painter behind a paint DC while its window is being painted; else null.
QPainter* PainterOfDC(HDC dc);
bool KeepsMessageBoxSinkAtEntry();
// Reports a DrawIcon call to the observer.
void NotifyDrawIcon(HWND window, int x, int y, HICON icon);

}  // namespace platform
