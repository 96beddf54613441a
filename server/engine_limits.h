// The serial port engine's numbers (CCommPort), each with its meaning and
// bounds. The link protocol's numbers are in link/link_limits.h, the bridge
// window's in server/bridge_limits.h.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"
#include "platform/kernel/comm.h"

namespace commport {

// The port's name: "COM" and the number of the configuration line (0 to 999),
// and the room of the text.
inline constexpr const char kPortNameFormat[] = "COM%d";
inline constexpr int kPortNameSize = 16;
// The port events the bridge watches: bytes received (the watcher reads
// whatever has come; no character is special to it).
inline constexpr DWORD kLinkEventMask = EV_RXCHAR;
// Every read and write time-out of the port (ms, and ms per byte for the multipliers).
inline constexpr DWORD kPortTimeoutMs = 1000;

// Most bytes taken by one read and handed on in one WM_PORT_RXCHAR (at least 1;
// larger batches mean fewer hand-offs to the window at full speed).
inline constexpr DWORD kReadBatchSize = 16384;
// The write buffer the bridge opens the port with: queued texts are joined
// into it, so that a stream goes out in few large writes. Any size of 1 or
// more works; a text longer than the buffer goes out in several writes.
inline constexpr int kLinkWriteBufferSize = 65536;
// Bytes of queued text at which IsWriteQueueFull says "full": the owner then
// stops taking text from the network until WM_PORT_TXROOM, so a device slower
// than its senders pushes back on them instead of filling memory. 256 KiB to
// a few MiB: more only holds more bytes that a close would drop.
inline constexpr std::size_t kWriteQueueLimit = 1024 * 1024;
// Queued bytes at or under which the owner is told there is room again (below
// the limit, so that a sender is not stopped and started for every write).
inline constexpr std::size_t kWriteQueueResume = kWriteQueueLimit / 2;

// Room of a report: 199 characters and the terminating zero; longer ones are cut.
inline constexpr int kReportTextSize = 200;
// Exit code of the watcher thread.
inline constexpr UINT kWatcherExitCode = 100;
// Everything PurgeComm can abandon and empty.
inline constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

}  // namespace commport
