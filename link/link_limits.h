// The link protocol's numbers, which both programs share, each with its
// meaning. The bridge window's are in server/bridge_limits.h, the serial
// engine's in server/engine_limits.h, the terminal's in client/client_defaults.h.
#pragma once

#include "platform/core/win_types.h"

namespace linkproto {

// TCP port that both programs offer by default, and the highest port number
// (a typed number above it is refused, never wrapped).
inline constexpr UINT kDefaultServicePort = 5050;
inline constexpr UINT kMaxTcpPort = 65535;

// The message read: each Receive asks for at most this many bytes; a read that
// returns exactly this many means more of the same message follows.
inline constexpr int kReceiveChunkLimit = 1000;
// Room of the buffer one Receive reads into (the chunk and a terminating zero).
inline constexpr int kChunkBufferSize = 1024;
// Room of the accumulated text of one message: 5119 bytes and a terminating
// zero. A longer message is handed on in pieces of this many bytes less one.
inline constexpr int kMessageTextSize = 5120;

// The settings text that the line's values become when the port is configured,
// and its room: 49 characters and a terminating zero.
inline constexpr const char kSettingsTextFormat[] = "baud=%d parity=%c data=%d stop=%d";
inline constexpr int kSettingsTextSize = 50;

}  // namespace linkproto
