// The serial port engine's notifications to its owner window.
//
// Each is sent synchronously (SendMessage) from the engine's watcher thread;
// lParam is always the port number (the n of COMn).
#pragma once

#include "platform/core/win_types.h"

constexpr UINT WM_PORT_BREAK = WM_USER + 1;   // a break was received (EV_BREAK watched)
constexpr UINT WM_PORT_CTS = WM_USER + 2;     // CTS changed (EV_CTS watched)
constexpr UINT WM_PORT_ERR = WM_USER + 4;     // a line error (EV_ERR watched)
constexpr UINT WM_PORT_RING = WM_USER + 5;    // a ring indicator (EV_RING watched)
constexpr UINT WM_PORT_RXCHAR = WM_USER + 7;  // bytes received: wParam points to a PortRxData
constexpr UINT WM_PORT_RXFLAG = WM_USER + 8;  // a port-event wake (EV_RXFLAG watched)
constexpr UINT WM_PORT_TXDONE = WM_USER + 9;  // a write attempt has ended, whatever its outcome
constexpr UINT WM_PORT_CLOSED = WM_USER + 10; // the device went away; the engine has closed the port
constexpr UINT WM_PORT_TXROOM = WM_USER + 11; // the write queue, found full, has drained: text may come again

// What a WM_PORT_RXCHAR carries: the bytes read together, in the order
// received (any byte values, zero included). Valid only while the message is
// being handled; copy what must be kept.
struct PortRxData {
    const BYTE* bytes;
    DWORD count;
};
