// Looking into running windows: for tests and for the screenshot tool.
#pragma once

#include <functional>

#include "platform/core/wnd.h"

class CDialog;

namespace platform {

// Runs `callback` once, inside the modal loop, as soon as the next dialog that
// DoModal shows is on the screen (one callback per dialog, first come first
// served). The callback may click, type, wait (ProcessEventsUntil) and end the dialog.
void OnNextDialogShown(std::function<void(CDialog&)> callback);

// Tests that record message boxes across AfxWinMain: while set, the entry
// leaves the installed message-box sink in place instead of installing its own.
void KeepMessageBoxSinkAtEntry(bool keep);

// Renders the window (with its controls) into a PNG file; false when it cannot.
bool SaveWindowImage(CWnd* wnd, const char* path);

// Renders the window with its system menu open as Alt+Space opens it (and its
// last submenu open beside it) into a PNG file; false when it cannot.
bool SaveSystemMenuImage(CWnd* wnd, const char* path);

// Every DrawIcon call: the window being painted (null outside painting), the
// position and the icon. Returns the observer it replaces.
struct DrawIconCall {
    HWND window;
    int x;
    int y;
    HICON icon;
};
using DrawIconObserver = std::function<void(const DrawIconCall&)>;
DrawIconObserver SetDrawIconObserver(DrawIconObserver observer);

}  // namespace platform
