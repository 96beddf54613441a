// The serial port engine's notifications to its owner window.
//
// Each is sent synchronously (SendMessage) from the engine's watcher thread;
// lParam is always the port number (the n of COMn). The engine sends only
// these, which the window handles.
#pragma once

#include "platform/core/win_types.h"

constexpr UINT WM_PORT_RXCHAR = WM_USER + 7;  // bytes received: wParam points to a PortRxData
// The device went away; the engine has closed the port. wParam is the opening
// it ends (CCommPort::Opening): an older one has been overtaken by a reopen.
constexpr UINT WM_PORT_CLOSED = WM_USER + 10;
constexpr UINT WM_PORT_TXROOM = WM_USER + 11;  // the write queue, found full, has drained: text may come again

// What a WM_PORT_RXCHAR carries: the bytes read together, in the order
// received (any byte values, zero included). Valid only while the message is
// being handled; copy what must be kept.
struct PortRxData {
    const BYTE* bytes;
    DWORD count;
};
