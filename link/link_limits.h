// The link protocol's numbers, in one place.
#pragma once

#include "platform/core/win_types.h"

namespace linkproto {

// TCP port that both programs offer by default.
inline constexpr UINT kDefaultServicePort = 5050;

// The message read: each Receive asks for at most this many bytes; a read that
// returns exactly this many means more of the same message follows.
inline constexpr int kReceiveChunkLimit = 1000;
// Room of the buffer one Receive reads into (the chunk and a terminating zero).
inline constexpr int kChunkBufferSize = 1024;
// Room of the accumulated text of one message: 5119 bytes and a terminating
// zero. A longer message is handed on in pieces of this many bytes less one.
inline constexpr int kMessageTextSize = 5120;

// What the server passes to the serial port engine with every line:
// the events it watches (received characters and the event character) ...
inline constexpr DWORD kLinkEventMask = 0x0001 | 0x0002;  // EV_RXCHAR | EV_RXFLAG
// ... and the size of its write buffer.
inline constexpr int kPortWriteBufferSize = 512;

// The settings text that the line's values become when the port is configured,
// and its room: 49 characters and a terminating zero.
inline constexpr const char kSettingsTextFormat[] = "baud=%d parity=%c data=%d stop=%d";
inline constexpr int kSettingsTextSize = 50;
// The port name "COM%d" and its room.
inline constexpr const char kPortNameFormat[] = "COM%d";
inline constexpr int kPortNameSize = 50;

}  // namespace linkproto
