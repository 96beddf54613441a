// What a receive returns: everything that has arrived, up to its length, in
// order. The message read of both programs ends a message on a receive of
// fewer than 1000 bytes, so a receive that returned less while more had
// arrived would split a message in two.
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/net/net_test_support.h"

using nettest::RecordingSocket;
using nettest::WaitFor;

namespace {

class ReceiveCountsTest : public nettest::LoopbackListenerTest {};

std::string Pattern(std::size_t from, std::size_t count) {
    std::string text;
    for (std::size_t i = from; i < from + count; ++i) text.push_back(static_cast<char>((i * 7 + i / 251) & 0xFF));
    return text;
}

// Waits until `bytes` more than `read` have reached the client's descriptor.
bool Arrived(RecordingSocket& client, int bytes) {
    return WaitFor([&] {
        int waiting = 0;
        return ioctl(static_cast<int>(client.m_hSocket), FIONREAD, &waiting) == 0 && waiting >= bytes;
    });
}

TEST_F(ReceiveCountsTest, SmallReceivesReturnEverythingArrivedUpToTheirLength) {
    RecordingSocket client;
    client.readOnReceive = false;
    ASSERT_TRUE(client.Create());
    RecordingSocket& server = Connect(client);

    struct Step {
        int send;                   // bytes the peer sends (and that arrive) before the receives
        std::vector<int> receives;  // the counts the 1000-byte receives must return
    };
    // 40 whole receives and a short one; then one that begins in bytes read
    // ahead before and ends in bytes that arrived after them.
    const std::vector<Step> steps{
        {40500, std::vector<int>(40, 1000)},
        {0, {500}},
        {1500, {1000}},
        {2000, {1000, 1000, 500}},
    };
    std::size_t sent = 0;
    std::size_t received = 0;
    std::string all;
    for (const Step& step : steps) {
        if (step.send > 0) {
            const std::string text = Pattern(sent, static_cast<std::size_t>(step.send));
            ASSERT_EQ(server.Send(text.data(), step.send), step.send);
            sent += static_cast<std::size_t>(step.send);
            // What the client's buffer holds, if anything, is not on the descriptor.
            ASSERT_TRUE(Arrived(client, step.send));
        }
        for (const int expected : step.receives) {
            char buffer[1000];
            const int n = client.CAsyncSocket::Receive(buffer, 1000);
            ASSERT_EQ(n, expected) << "after " << received << " bytes";
            all.append(buffer, static_cast<std::size_t>(n));
            received += static_cast<std::size_t>(n);
        }
    }
    char buffer[1000];
    EXPECT_EQ(client.CAsyncSocket::Receive(buffer, 1000), SOCKET_ERROR);
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEWOULDBLOCK);
    EXPECT_EQ(all, Pattern(0, sent));
}

// Bytes taken in ahead of the receives still each bring OnReceive, and the
// peer's close comes after the last of them.
TEST_F(ReceiveCountsTest, BytesReadAheadAreNotifiedBeforeThePeersClose) {
    RecordingSocket client;
    client.readSize = 700;
    ASSERT_TRUE(client.Create());
    RecordingSocket& server = Connect(client);
    const std::string text = Pattern(0, 5000);
    ASSERT_EQ(server.Send(text.data(), 5000), 5000);
    // All 5000 bytes are on hand after the first receive; nothing more
    // arrives to wake the descriptor's notifier.
    ASSERT_TRUE(WaitFor([&] { return client.received.size() == text.size(); }));
    EXPECT_EQ(client.received, text);
    EXPECT_EQ(client.Count("receive"), 8);  // 7 x 700 and 100
    server.Close();
    ASSERT_TRUE(WaitFor([&] { return client.Count("close") == 1; }));
    EXPECT_EQ(client.events.back(), "close:0");
}

}  // namespace
