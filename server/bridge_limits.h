// The bridge window's numbers (its sockets, lamps and timers), each with its
// meaning. The link protocol's numbers are in link/link_limits.h, the serial
// engine's in server/engine_limits.h.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"
#include "platform/net/sockets.h"

namespace bridge {

// Connections the system may hold waiting for an accept.
inline constexpr int kListenBacklog = 10;

// TCP keep-alive on every accepted connection, so that a client that vanished
// without a word (cable pulled, machine off) is found and its connection
// closed: first probe after this much silence (s), then one every interval,
// given up after this many unanswered probes (about three minutes in all).
inline constexpr int kKeepAliveIdleSec = 120;
inline constexpr int kKeepAliveIntervalSec = 10;
inline constexpr int kKeepAliveProbes = 6;

// Data from a configured connection: the most one Receive takes, and the most
// one receive notification takes before the connection waits its next turn.
inline constexpr int kDataReceiveSize = 65536;
inline constexpr std::size_t kDataTurnBytes = 256 * 1024;

// An RFC 2217 client that suspended the device's bytes (FLOWCONTROL-SUSPEND)
// has at most this many held for it; past that they go out anyway, so that
// none is dropped and memory stays bounded.
inline constexpr std::size_t kSuspendedHoldLimit = 1024 * 1024;
// How often the modem lines (CTS, DSR, RI, CD) are looked at while an RFC 2217
// client listens for their changes (ms). Devices rarely tell of a change
// themselves (pseudo-terminals and many USB adapters cannot), so they are polled.
inline constexpr UINT kModemPollMs = 50;
// How often a waiting watch looks for a device that went away (ms): a device
// that comes back is open again within about this time; a look costs one stat
// when the device is away.
inline constexpr UINT kDeviceReturnCheckMs = 1000;
// The notifications the listening socket asks for; accepted connections take
// the same. A connection is held (FD_READ taken out) while the serial port's
// write queue is full, or while its first data waits for the port to open.
inline constexpr long kSocketEvents = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;
// The traffic lamps: lit at each transfer, back to idle this long after the last (ms).
inline constexpr UINT kLampFlashMs = 100;
// How often a deferred configuration line looks whether it can be applied (ms).
inline constexpr UINT kLinkConfigRetryMs = 10;
// How often a headless server looks whether it may start or stop bridges: a
// reload or a stop signal that came while a bridge's handler ran (ms).
inline constexpr int kSettleRetryMs = 10;

}  // namespace bridge

// The main window's two one-shot lamp timers.
constexpr UINT_PTR TIMER_SERIAL_TO_NET = 1;
constexpr UINT_PTR TIMER_NET_TO_SERIAL = 2;
// Applies configuration lines that arrived while the window was inside the
// engine's notification, once that notification has returned.
constexpr UINT_PTR TIMER_LINK_CONFIG = 3;
// Looks whether a serial device that went away is back (kDeviceReturnCheckMs).
constexpr UINT_PTR TIMER_DEVICE_RETURN = 4;
// Starts the network service once the window is shown (the --listen option).
constexpr UINT_PTR TIMER_LISTEN_AT_START = 5;
// Looks at the modem lines for RFC 2217 clients (kModemPollMs).
constexpr UINT_PTR TIMER_MODEM_LINES = 6;
