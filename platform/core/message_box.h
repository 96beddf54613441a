// MessageBoxA: a modal message box, through one replaceable sink.
//
// The sink decides how a box is shown: the window framework installs one that
// shows a real dialog; tests install one that records the boxes. Before any is
// installed, boxes are written to the standard error stream and answered IDOK.
// Boxes have the one button the programs ask for: OK (MB_OK, with an icon).
//
// A box asked for by a thread other than the user-interface thread is shown on
// that thread, and the call returns IDOK at once: a worker thread never waits
// on the operator, so that it can always be stopped.
#pragma once

#include <functional>
#include <string>

#include "platform/core/win_types.h"

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0x000000F0;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace platform {

struct MessageBoxRequest {
    HWND owner;
    std::string text;  // bytes as given (the programs' narrow strings are UTF-8 here)
    std::string caption;
    UINT type;
};
using MessageBoxSink = std::function<int(const MessageBoxRequest&)>;

// Installs `sink` for all later boxes and returns the one it replaces.
MessageBoxSink SetMessageBoxSink(MessageBoxSink sink);

}  // namespace platform
