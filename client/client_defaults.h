// Zavterm's numbers and settings names, each with its meaning. The link
// protocol's numbers (the default port among them) are in link/link_limits.h.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"

namespace client {

// Characters the receive box keeps: when more have arrived, the oldest go
// (whole lines where a line ends near the cut). About 2 million characters
// cost the box some tens of MB; the window's copy of the text
// (m_strReceived) keeps at most the same number of bytes.
inline constexpr int kReceiveScrollbackChars = 2'000'000;
// Beyond the bound, this many more characters may gather before the oldest
// are cut, so that cutting happens now and then, not on every message.
inline constexpr int kReceiveTrimSlack = kReceiveScrollbackChars / 8;

// Bytes of received text the window reads in one turn of its event loop: a
// server sending without pause is read in turns of this size, and keys,
// buttons and "断开" are served between them.
inline constexpr int kReceiveTurnBytes = 256 * 1024;
// Characters a line of the receive box holds: a longer run without a line end
// (a device that never sends one, binary bytes shown as escapes, the hex view
// of a long message) goes on in a new line. The box lays out a whole line on
// every addition, so an unbounded line would make each one cost the whole
// scrollback.
inline constexpr int kReceiveLineChars = 1024;

// Bytes waiting to go out on the connection (sent text that the server has
// not taken yet). A send that does not fit whole is refused with a message
// and nothing of it goes out; the earlier ones go on in order.
inline constexpr int kSendQueueLimit = 16 * 1024 * 1024;

// Telnet commands (RFC 2217 negotiation answers, the line settings) waiting
// to go ahead of the data. The codec bounds its answers far below this; a
// server that makes it overflow has its answers refused and the link closed.
inline constexpr std::size_t kCommandQueueLimit = 64 * 1024;
// Data bytes escaped at a time on a Telnet link (every 0xFF doubled on its way
// to the connection): the escaped copy is at most twice this.
inline constexpr std::size_t kEscapeSliceBytes = 64 * 1024;
// An RFC 2217 server must agree to COM-PORT-OPTION this long after the
// connection is made (ms); otherwise the link is closed with a message.
inline constexpr UINT kComPortAgreeTimeoutMs = 5000;

// Pause between shutting the connection down on "断开" and closing the socket
// (ms), so that what was sent last is on its way first. The window goes on
// meanwhile: a timer closes the socket.
inline constexpr UINT kDisconnectPauseMs = 50;

// A file being sent ("发送文件") is read in pieces of this many bytes, and no
// more of it waits in the send queue than kFileSendWaitingBytes: memory stays
// flat whatever the file's size, far below the queue's own bound.
inline constexpr int kFileSendPieceBytes = 64 * 1024;
inline constexpr int kFileSendWaitingBytes = 256 * 1024;
// Bytes of the file handed to the connection in one turn of the window's loop
// at most: a connection that takes everything at once still leaves the window
// its turns. The turns come from the connection's room notifications and a
// timer of kFileSendTickMs, which also refreshes the progress window.
inline constexpr int kFileSendTurnBytes = 1024 * 1024;
inline constexpr UINT kFileSendTickMs = 10;

// The application's profile: section and entries of the remembered choices.
inline constexpr const char kProfileSection[] = "Terminal";
inline constexpr const char kProfileLineEnding[] = "LineEnding";          // 0 none, 1 CR, 2 LF, 3 CR+LF
inline constexpr const char kProfileHexView[] = "HexView";                // 0 text, 1 hex
inline constexpr const char kProfileHexSend[] = "HexSend";                // 0 text, 1 hex pairs
inline constexpr const char kProfileTimestamps[] = "Timestamps";          // 0 none, 1 arrival times
inline constexpr const char kProfileConnectionKind[] = "ConnectionKind";  // 0 Zavlink, 1 RFC 2217, 2 raw TCP

}  // namespace client
