#include "link/message_read.h"

#include <algorithm>
#include <cstring>

namespace linkproto {

namespace {
// Bytes of text the accumulated buffer holds before its terminating zero.
constexpr int kTextRoom = kMessageTextSize - 1;
static_assert(kReceiveChunkLimit < kChunkBufferSize, "a chunk and its zero fit the chunk buffer");
}  // namespace

MessageReadResult CMessageRead::Run(CReceiveSource& source, PieceSink sink, void* context, int budget) {
    int length = 0;
    long long total = 0;  // bytes of this message read so far
    auto handOn = [&](bool complete, int chunkLength) {
        m_text[length] = '\0';
        sink(context, MessagePiece{m_text, length, complete, complete ? m_chunk : nullptr, complete ? chunkLength : 0});
        length = 0;
    };
    for (;;) {
        const int received = source.Receive(m_chunk, kReceiveChunkLimit, 0);
        if (received <= 0 || received > kReceiveChunkLimit) {
            if (length > 0) handOn(false, 0);
            return received == 0 ? MessageReadResult::PeerClosed : MessageReadResult::Error;
        }
        m_chunk[received] = '\0';
        total += received;
        // Append the chunk; a full text is handed on before more is put behind it.
        for (int taken = 0; taken < received;) {
            if (length == kTextRoom) handOn(false, 0);
            const int step = std::min(kTextRoom - length, received - taken);
            std::memcpy(m_text + length, m_chunk + taken, static_cast<std::size_t>(step));
            length += step;
            taken += step;
        }
        const bool budgetSpent = budget != kNoBudget && total >= budget;
        if (received < kReceiveChunkLimit || budgetSpent || source.Waiting() == 0) {
            handOn(true, received);
            return MessageReadResult::Complete;
        }
    }
}

}  // namespace linkproto
