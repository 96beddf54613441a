// The message read: how both programs turn one receive notification on a
// connection into the text of one message.
//
// Receives of at most 1000 bytes are joined while a Receive returns exactly
// 1000 and more bytes are already waiting; a shorter Receive, or a full one
// with nothing behind it yet, ends the message. The read never waits for data
// that has not arrived: its first Receive follows a receive notification, and
// every later one is made only for bytes the connection already holds. Bytes
// are counted, never cut at a zero byte: every byte value, 0x00 included,
// arrives as sent.
//
// The read works on two fixed buffers, a chunk of 1024 bytes and a text of
// 5120, and allocates nothing. A message of up to 5119 bytes is handed on in
// one piece. A longer one is handed on in pieces of 5119 bytes as the text
// fills, then a last piece: every byte is delivered once, in order.
//
// A read may be given a budget: once it has read that many bytes it ends the
// message even though more are waiting, so that a peer sending without pause
// cannot keep the thread inside one notification; the rest is the next
// message, read at the next notification. (Where TCP cut a stream was never
// visible to anyone; only the first message, the configuration line, is read
// without a budget.)
//
// When the connection ends (Receive returns 0) or fails (SOCKET_ERROR) in the
// middle of a message, the bytes received so far are handed on first, marked
// as not complete, and the result then says how the read ended. The caller
// decides what a failed read means to the user.
#pragma once

#include <type_traits>

#include "link/link_limits.h"
#include "link/receive_source.h"

namespace linkproto {

enum class MessageReadResult {
    Complete,    // the message ended: a Receive of fewer than 1000 bytes, nothing more waiting, or the budget spent
    PeerClosed,  // a Receive returned 0: the peer has closed the connection
    Error,       // a Receive returned SOCKET_ERROR (or another impossible count)
};

// One piece of a message. The pointers are valid only during the hand-on.
struct MessagePiece {
    const char* text;  // the bytes; a zero byte follows them (for code that wants a C string)
    int length;
    // True on the piece that ends a complete message. Only then `lastChunk`
    // holds the bytes of the message's final Receive (zero-terminated too),
    // which is what the server parses as a link configuration line.
    bool complete;
    const char* lastChunk;
    int lastChunkLength;
};

class CMessageRead {
public:
    static constexpr int kNoBudget = 0;

    // Reads one message from `source`, handing each piece to `deliver`
    // (callable as deliver(const MessagePiece&)). With a `budget`, the message
    // ends after the first whole chunk that brings it to that many bytes.
    template <class Deliver>
    MessageReadResult Read(CReceiveSource& source, Deliver&& deliver, int budget = kNoBudget) {
        return Run(source, &CallDeliver<Deliver>, &deliver, budget);
    }

private:
    using PieceSink = void (*)(void* context, const MessagePiece& piece);
    template <class Deliver>
    static void CallDeliver(void* context, const MessagePiece& piece) {
        (*static_cast<std::remove_reference_t<Deliver>*>(context))(piece);
    }

    MessageReadResult Run(CReceiveSource& source, PieceSink sink, void* context, int budget);

    char m_chunk[kChunkBufferSize];
    char m_text[kMessageTextSize];
};

}  // namespace linkproto
