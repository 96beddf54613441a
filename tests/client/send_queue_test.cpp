// The client's send queue: sends leave whole and in order, a send that would
// pass the bound is refused whole, what was taken is freed, and the newest
// bytes can be taken back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "client/send_queue.h"

namespace {

// Takes everything from `queue` in runs of at most `step` bytes, as a connection would.
std::string Drain(client::CSendQueue& queue, std::size_t step) {
    std::string out;
    while (!queue.Empty()) {
        const std::string_view next = queue.Front().substr(0, step);
        out.append(next);
        queue.Consume(next.size());
    }
    return out;
}

TEST(SendQueue, SendsLeaveInOrderWhateverTheRunsTheConnectionTakes) {
    for (std::size_t step : {1u, 999u, 1000u, 1001u, 5120u, 100000u}) {
        SCOPED_TRACE(step);
        client::CSendQueue queue(1 << 20);
        std::string expected;
        for (int i = 0; i < 50; ++i) {
            const std::string send(static_cast<std::size_t>(1 + i * 137), static_cast<char>('A' + i % 26));
            ASSERT_TRUE(queue.Push(send));
            expected += send;
        }
        EXPECT_EQ(queue.Bytes(), expected.size());
        EXPECT_EQ(Drain(queue, step), expected);
        EXPECT_EQ(queue.Bytes(), 0u);
    }
}

TEST(SendQueue, SendBeyondTheBoundIsRefusedWholeAndTheOthersStay) {
    client::CSendQueue queue(10);
    EXPECT_TRUE(queue.Push("12345"));
    EXPECT_TRUE(queue.Push("6789"));
    EXPECT_FALSE(queue.Push("ab"));  // 11 bytes would pass the bound
    EXPECT_TRUE(queue.Push("0"));
    EXPECT_FALSE(queue.Push("x"));
    queue.Consume(3);
    EXPECT_TRUE(queue.Push("abc"));  // room again once bytes have gone
    EXPECT_EQ(Drain(queue, 4), "4567890abc");
    EXPECT_TRUE(queue.Push(""));  // nothing to send is no failure
    EXPECT_TRUE(queue.Empty());
}

TEST(SendQueue, ClearDropsEverythingAndSaysHowMuch) {
    client::CSendQueue queue(100);
    queue.Push("hello");
    queue.Push("world");
    queue.Consume(2);
    EXPECT_EQ(queue.Clear(), 8u);
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.Front(), "");
}

TEST(SendQueue, DropNewestTakesBackTheEndOfWhatWasPushedWhateverWasTaken) {
    struct Case {
        std::size_t consumed;  // taken by the connection first
        std::size_t dropped;   // asked to drop
        std::string left;      // what the connection still gets
    };
    // Sends "hello" "world" "!": drops within the last send, across sends,
    // into the partly taken first one, and more than waits.
    for (const Case& c : {Case{0, 0, "helloworld!"}, Case{0, 1, "helloworld"}, Case{0, 4, "hellowo"}, Case{3, 6, "lo"},
                          Case{3, 8, ""}, Case{3, 100, ""}, Case{7, 2, "rl"}}) {
        SCOPED_TRACE(std::to_string(c.consumed) + " taken, " + std::to_string(c.dropped) + " dropped");
        client::CSendQueue queue(100);
        queue.Push("hello");
        queue.Push("world");
        queue.Push("!");
        queue.Consume(c.consumed);
        const std::size_t waiting = 11 - c.consumed;
        EXPECT_EQ(queue.DropNewest(c.dropped), std::min(c.dropped, waiting));
        EXPECT_EQ(queue.Bytes(), c.left.size());
        // What is pushed afterwards follows what was left.
        EXPECT_TRUE(queue.Push("+"));
        EXPECT_EQ(Drain(queue, 3), c.left + "+");
    }
}

}  // namespace
