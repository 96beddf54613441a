// The message read over a real loopback TCP connection: how the byte stream is
// cut into messages, that every byte value and every byte arrives, and how a
// closed or failed connection shows.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "link/message_read.h"

using linkproto::CMessageRead;
using linkproto::MessagePiece;
using linkproto::MessageReadResult;

namespace {

// A connected pair of TCP sockets on the loopback interface. The reading end has
// the framework's Receive; the writing end is plain.
class LoopbackPair {
public:
    LoopbackPair() {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(listen(listener, 1), 0);
        EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
        m_writer = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(connect(m_writer, reinterpret_cast<sockaddr*>(&address), size), 0);
        m_reader = accept(listener, nullptr, nullptr);
        EXPECT_GE(m_reader, 0);
        close(listener);
    }
    ~LoopbackPair() {
        CloseWriter();
        close(m_reader);
    }

    // The framework's blocking Receive: bytes read, 0 on close, SOCKET_ERROR (-1).
    int Receive(void* buffer, int length, int flags) {
        ++m_receivesStarted;
        const ssize_t n = recv(m_reader, buffer, static_cast<size_t>(length), flags);
        return n < 0 ? -1 : static_cast<int>(n);
    }

    // The framework's IOCtl(FIONREAD): bytes waiting to be received.
    BOOL IOCtl(long command, DWORD* argument) {
        EXPECT_EQ(command, FIONREAD);
        int waiting = 0;
        if (ioctl(m_reader, FIONREAD, &waiting) < 0) return FALSE;
        *argument = static_cast<DWORD>(waiting);
        return TRUE;
    }

    void Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = send(m_writer, bytes.data() + sent, bytes.size() - sent, 0);
            ASSERT_GT(n, 0);
            sent += static_cast<size_t>(n);
        }
    }
    void CloseWriter() {
        if (m_writer >= 0) close(m_writer);
        m_writer = -1;
    }
    // Ends the connection with a reset instead of an orderly close.
    void ResetWriter() {
        linger abort{1, 0};
        setsockopt(m_writer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        CloseWriter();
    }
    // Waits until everything sent has reached the reading end's buffer.
    void WaitUntilReadable(size_t bytes) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<char> peek(bytes + 1);
        while (std::chrono::steady_clock::now() < deadline) {
            const ssize_t n = recv(m_reader, peek.data(), peek.size(), MSG_PEEK | MSG_DONTWAIT);
            if (n >= static_cast<ssize_t>(bytes)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        FAIL() << "the bytes never arrived";
    }

    std::atomic<int> m_receivesStarted{0};

private:
    int m_reader = -1;
    int m_writer = -1;
};

struct Outcome {
    MessageReadResult result;
    std::vector<std::string> pieces;
    std::vector<bool> complete;
    std::string lastChunk;
    std::string All() const {
        std::string all;
        for (const auto& p : pieces) all += p;
        return all;
    }
};

Outcome ReadOne(LoopbackPair& pair, int budget = CMessageRead::kNoBudget) {
    Outcome out;
    linkproto::CReceiveSourceOf<LoopbackPair> source(pair);
    CMessageRead read;
    out.result = read.Read(
        source,
        [&](const MessagePiece& piece) {
            EXPECT_EQ(piece.text[piece.length], '\0');
            out.pieces.emplace_back(piece.text, static_cast<size_t>(piece.length));
            out.complete.push_back(piece.complete);
            if (piece.complete) {
                EXPECT_EQ(piece.lastChunk[piece.lastChunkLength], '\0');
                out.lastChunk.assign(piece.lastChunk, static_cast<size_t>(piece.lastChunkLength));
            } else {
                EXPECT_EQ(piece.lastChunk, nullptr);
            }
        },
        budget);
    return out;
}

// Every byte value in turn, zero bytes and 0x80..0xFF included.
std::string Pattern(size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 256);
    return bytes;
}

class MessageSize : public ::testing::TestWithParam<size_t> {};

// A message waiting whole is read as one message, complete, every byte in
// order; above 5119 bytes it comes in full pieces of 5119 and a last one.
TEST_P(MessageSize, ArrivesWholeAndInOrder) {
    const size_t size = GetParam();
    LoopbackPair pair;
    const std::string sent = Pattern(size);
    pair.Send(sent);
    pair.WaitUntilReadable(size);
    const Outcome got = ReadOne(pair);
    ASSERT_EQ(got.result, MessageReadResult::Complete);
    EXPECT_EQ(got.All(), sent);
    const size_t expectedPieces = (size + 5118) / 5119;
    ASSERT_EQ(got.pieces.size(), expectedPieces);
    for (size_t i = 0; i + 1 < got.pieces.size(); ++i) {
        EXPECT_EQ(got.pieces[i].size(), 5119u);
        EXPECT_FALSE(got.complete[i]);
    }
    EXPECT_TRUE(got.complete.back());
    const size_t lastChunkStart = size % 1000 == 0 ? size - 1000 : size - size % 1000;
    EXPECT_EQ(got.lastChunk, sent.substr(lastChunkStart));
    // Every Receive found bytes waiting: none was made for data still to come.
    EXPECT_EQ(pair.m_receivesStarted.load(), static_cast<int>((size + 999) / 1000));
}

INSTANTIATE_TEST_SUITE_P(Sizes, MessageSize,
                         ::testing::Values(1, 256, 999, 1000, 1001, 2000, 4999, 5000, 5119, 5120, 5121, 10000, 12345,
                                           20000));

TEST(MessageRead, ZeroBytesCutNothing) {
    LoopbackPair pair;
    const std::string sent("\0AT\0\0\xff\x80z", 8);
    pair.Send(sent);
    pair.WaitUntilReadable(sent.size());
    const Outcome got = ReadOne(pair);
    ASSERT_EQ(got.result, MessageReadResult::Complete);
    ASSERT_EQ(got.pieces.size(), 1u);
    EXPECT_EQ(got.pieces[0], sent);
    EXPECT_EQ(got.lastChunk, sent);
}

// A message that ends on a whole chunk, with nothing behind it yet, is handed
// on at once; bytes that come later make the next message. The read runs on a
// thread of its own so that a read that waited fails the test instead of
// hanging it.
TEST(MessageRead, WholeThousandsEndWithoutWaitingForMore) {
    for (size_t thousands : {1u, 2u, 5u}) {
        LoopbackPair pair;
        const std::string first = Pattern(thousands * 1000);
        pair.Send(first);
        pair.WaitUntilReadable(first.size());
        auto reading = std::async(std::launch::async, [&] { return ReadOne(pair); });
        ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << thousands << " thousand bytes: the read waited for data that had not come";
        const Outcome got = reading.get();
        ASSERT_EQ(got.result, MessageReadResult::Complete);
        EXPECT_EQ(got.All(), first);
        EXPECT_TRUE(got.complete.back());
        EXPECT_EQ(got.lastChunk, first.substr(first.size() - 1000));
        EXPECT_EQ(pair.m_receivesStarted.load(), static_cast<int>(thousands));

        pair.Send("tail");
        pair.WaitUntilReadable(4);
        const Outcome next = ReadOne(pair);
        ASSERT_EQ(next.result, MessageReadResult::Complete);
        EXPECT_EQ(next.All(), "tail");
    }
}

// With a budget, a stream that keeps coming is read in messages of about the
// budget (the chunk that reaches it completes the message): every byte once,
// in order, and no message longer than the budget and one chunk.
TEST(MessageRead, BudgetCutsAWaitingStreamIntoMessagesAndLosesNothing) {
    struct Case {
        int budget;
        size_t firstMessage;
    };
    for (const Case c : {Case{1, 1000}, Case{4500, 5000}, Case{5000, 5000}, Case{6000, 6000}, Case{20000, 20000}}) {
        SCOPED_TRACE(c.budget);
        LoopbackPair pair;
        const std::string sent = Pattern(20001);
        pair.Send(sent);
        pair.WaitUntilReadable(sent.size());
        std::string all;
        std::vector<size_t> sizes;
        while (all.size() < sent.size()) {
            const Outcome got = ReadOne(pair, c.budget);
            ASSERT_EQ(got.result, MessageReadResult::Complete);
            ASSERT_TRUE(got.complete.back());
            sizes.push_back(got.All().size());
            all += got.All();
        }
        EXPECT_EQ(all, sent);
        EXPECT_EQ(sizes.front(), c.firstMessage);
        for (size_t size : sizes) EXPECT_LE(size, static_cast<size_t>(c.budget) + 999);
    }
}

TEST(MessageRead, PeerCloseWithNothingSent) {
    LoopbackPair pair;
    pair.CloseWriter();
    const Outcome got = ReadOne(pair);
    EXPECT_EQ(got.result, MessageReadResult::PeerClosed);
    EXPECT_TRUE(got.pieces.empty());
}

// The peer sends a whole thousand and leaves: those bytes make a complete
// message, and the next read reports the close.
TEST(MessageRead, PeerCloseAfterAFullChunkHandsOnWhatCame) {
    LoopbackPair pair;
    const std::string sent = Pattern(1000);
    pair.Send(sent);
    pair.CloseWriter();
    pair.WaitUntilReadable(sent.size());
    const Outcome got = ReadOne(pair);
    EXPECT_EQ(got.result, MessageReadResult::Complete);
    EXPECT_EQ(got.All(), sent);
    EXPECT_EQ(ReadOne(pair).result, MessageReadResult::PeerClosed);
}

// The peer sends 1500 bytes and resets the connection behind them: the bytes
// that came are handed on before the error shows, none twice.
TEST(MessageRead, ResetBehindDataHandsOnWhatCameFirst) {
    LoopbackPair pair;
    const std::string sent = Pattern(1500);
    pair.Send(sent);
    pair.WaitUntilReadable(sent.size());
    pair.ResetWriter();
    std::string all;
    MessageReadResult result = MessageReadResult::Complete;
    for (int reads = 0; reads < 4 && result == MessageReadResult::Complete; ++reads) {
        const Outcome got = ReadOne(pair);
        all += got.All();
        result = got.result;
    }
    EXPECT_NE(result, MessageReadResult::Complete);
    EXPECT_TRUE(sent.starts_with(all));
}

TEST(MessageRead, ResetIsAnError) {
    LoopbackPair pair;
    pair.ResetWriter();
    const Outcome got = ReadOne(pair);
    EXPECT_EQ(got.result, MessageReadResult::Error);
    EXPECT_TRUE(got.pieces.empty());
}

// Two messages in a row on the same connection, each read by its own notification.
TEST(MessageRead, ConsecutiveMessagesShareNothing) {
    LoopbackPair pair;
    pair.Send("COM1:115200,8,N,1");
    pair.WaitUntilReadable(17);
    const Outcome line = ReadOne(pair);
    pair.Send("AT");
    pair.WaitUntilReadable(2);
    const Outcome data = ReadOne(pair);
    ASSERT_EQ(line.result, MessageReadResult::Complete);
    ASSERT_EQ(data.result, MessageReadResult::Complete);
    EXPECT_EQ(line.All(), "COM1:115200,8,N,1");
    EXPECT_EQ(data.All(), "AT");
}

}  // namespace
