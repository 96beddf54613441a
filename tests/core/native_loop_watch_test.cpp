// The platform's own loop: descriptors watched on pipes and on a loopback
// TCP connection, level-triggered, and watches destroyed by callbacks.
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/core/native_loop_fixture.h"

namespace {

using looptest::NativeLoopTest;
using looptest::Pipe;
using looptest::RunUntil;
using looptest::TcpPair;
using platform::DescriptorWatch;
using Direction = platform::DescriptorWatch::Direction;

TEST_F(NativeLoopTest, ReadWatchComesEveryTurnWhileDataWaitsAndOnlyWhenEnabled) {
    Pipe pipe;
    int calls = 0;
    // The callback only counts and leaves the byte in the pipe, which is what keeps the descriptor
    // ready from one turn to the next.
    DescriptorWatch watch(pipe.read, Direction::Read, [&] { ++calls; });
    EXPECT_FALSE(watch.IsEnabled());
    pipe.Put("x");
    platform::ProcessLoopEvents(0);
    EXPECT_EQ(calls, 0) << "a watch is made disabled";

    watch.SetEnabled(true);
    for (int turn = 1; turn <= 3; ++turn) {
        platform::ProcessLoopEvents(0);
        EXPECT_EQ(calls, turn) << "level-triggered: unread data calls again on every turn";
    }
    EXPECT_EQ(pipe.Take(), "x");
    platform::ProcessLoopEvents(0);
    EXPECT_EQ(calls, 3) << "nothing left to read";

    watch.SetEnabled(false);
    // Written while the watch is off: the byte stays in the pipe, so enabling the watch later
    // still finds it.
    pipe.Put("y");
    platform::ProcessLoopEvents(0);
    EXPECT_EQ(calls, 3) << "disabled";
    watch.SetEnabled(true);
    platform::ProcessLoopEvents(0);
    EXPECT_EQ(calls, 4) << "enabled again, the waiting byte is seen";
}

TEST_F(NativeLoopTest, HangUpOfTheWriterWakesTheReader) {
    Pipe pipe;
    bool sawEnd = false;
    // Take returns an empty string at the end of the pipe. Nothing is ever written here, so the
    // call can only come from the closed write end.
    DescriptorWatch watch(pipe.read, Direction::Read, [&] { sawEnd = pipe.Take().empty(); });
    watch.SetEnabled(true);
    pipe.CloseWrite();
    EXPECT_TRUE(RunUntil([&] { return sawEnd; }));
}

// A socket's read and write watch share one descriptor: each goes on and off
// on its own, in every order, and each is called only for its own readiness.
TEST_F(NativeLoopTest, ReadAndWriteWatchOnOneSocketAreIndependent) {
    TcpPair tcp;
    // The accepted end is made last, so a valid b means the whole connection stands.
    ASSERT_GE(tcp.b, 0);
    int reads = 0, writes = 0;
    DescriptorWatch read(tcp.a, Direction::Read, [&] { ++reads; });
    DescriptorWatch write(tcp.a, Direction::Write, [&] { ++writes; });
    ASSERT_EQ(send(tcp.b, "hello", 5, 0), 5);
    // Waits until the bytes have arrived, while both watches are still off. MSG_PEEK leaves them
    // in the socket, so it stays readable through all the steps below.
    ASSERT_TRUE(RunUntil([&] {
        char byte;
        return recv(tcp.a, &byte, 1, MSG_PEEK) == 1;
    }));

    struct Step {
        bool readOn, writeOn;
        int reads, writes;  // calls in one turn (the socket is writable and has data)
    };
    // The order matters, as each step starts from the state the one before left. Going from the
    // first to the second adds writing to a descriptor already watched for reading, the third
    // takes reading away and keeps writing, and the fourth leaves neither. Later steps turn both
    // on at once from nothing.
    const Step steps[] = {
        {true, false, 1, 0}, {true, true, 1, 1},   {false, true, 0, 1}, {false, false, 0, 0},
        {false, true, 0, 1}, {true, true, 1, 1},   {true, false, 1, 0}, {false, false, 0, 0},
        {true, false, 1, 0}, {false, false, 0, 0}, {true, true, 1, 1},
    };
    for (const Step& step : steps) {
        read.SetEnabled(step.readOn);
        write.SetEnabled(step.writeOn);
        // Reset after the switches and just before the turn, so the counts cover exactly one turn.
        reads = writes = 0;
        platform::ProcessLoopEvents(0);
        EXPECT_EQ(reads, step.reads) << "read " << step.readOn << " write " << step.writeOn;
        EXPECT_EQ(writes, step.writes) << "read " << step.readOn << " write " << step.writeOn;
    }

    // Data taken: the read watch rests, the write watch goes on.
    char buffer[16];
    // Takes all five bytes of "hello". Both watches are still on from the last step, so only
    // readiness can make the difference now.
    ASSERT_EQ(recv(tcp.a, buffer, sizeof buffer, 0), 5);
    reads = writes = 0;
    platform::ProcessLoopEvents(0);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(writes, 1);
}

TEST_F(NativeLoopTest, WatchOutlivingItsPartnerOnTheSameSocketKeepsWorking) {
    TcpPair tcp;
    ASSERT_GE(tcp.b, 0);
    int reads = 0;
    DescriptorWatch read(tcp.a, Direction::Read, [&] { ++reads; });
    read.SetEnabled(true);
    {
        // This watch is destroyed while enabled, after a turn with both on. Its end must withdraw
        // only the interest in writing and leave the descriptor watched for reading.
        DescriptorWatch write(tcp.a, Direction::Write, [] {});
        write.SetEnabled(true);
        platform::ProcessLoopEvents(0);
    }
    // Sent only after the partner has gone, so a counted read proves that the remaining watch
    // still works.
    ASSERT_EQ(send(tcp.b, "z", 1, 0), 1);
    EXPECT_TRUE(RunUntil([&] { return reads > 0; }));
}

TEST_F(NativeLoopTest, CallbackMayDestroyItsOwnWatch) {
    Pipe pipe;
    int calls = 0;
    std::vector<int> seen;
    std::unique_ptr<DescriptorWatch> watch;
    // The marker is held in the callback itself, so reading it after the reset shows that the loop
    // keeps a running callback alive even when its watch is destroyed.
    watch = std::make_unique<DescriptorWatch>(pipe.read, Direction::Read, [&, marker = std::string(64, 'm')] {
        ++calls;
        watch.reset();
        seen.push_back(static_cast<int>(marker.size()));  // the callback's own state, after its watch went
    });
    watch->SetEnabled(true);
    // The byte is never taken, so a watch that survived would be called again in the second turn.
    pipe.Put("x");
    platform::ProcessLoopEvents(0);
    platform::ProcessLoopEvents(0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, std::vector<int>{64});
}

// Two descriptors ready in the same turn: whichever runs first destroys the
// other's watch, which must then not be called.
TEST_F(NativeLoopTest, CallbackMayDestroyAnotherWatchReadyInTheSameTurn) {
    // Declared before the watches, so the descriptors are closed only after the watches on them
    // have gone.
    Pipe first, second;
    std::unique_ptr<DescriptorWatch> watches[2];
    int calls[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const int other = 1 - i;
        const Pipe& mine = i == 0 ? first : second;
        // The indices are captured by value because they end with each round of the loop, while
        // the callbacks run later.
        watches[i] = std::make_unique<DescriptorWatch>(mine.read, Direction::Read, [&, i, other] {
            ++calls[i];
            mine.Take();
            watches[other].reset();
        });
        watches[i]->SetEnabled(true);
    }
    // Both pipes are filled before the loop turns, so both watches are due together. Which one
    // runs first is left open, so the checks use the sum of the calls.
    first.Put("1");
    second.Put("2");
    ASSERT_TRUE(RunUntil([&] { return calls[0] + calls[1] > 0; }));
    platform::ProcessLoopEvents(0);
    EXPECT_EQ(calls[0] + calls[1], 1) << "only the first of the two was called";
    EXPECT_TRUE(!watches[0] || !watches[1]);
}

TEST_F(NativeLoopTest, ReadCallbackMayDestroyTheWriteWatchOfItsSocket) {
    TcpPair tcp;
    ASSERT_GE(tcp.b, 0);
    ASSERT_EQ(send(tcp.b, "x", 1, 0), 1);
    int writes = 0;
    auto write = std::make_unique<DescriptorWatch>(tcp.a, Direction::Write, [&] { ++writes; });
    bool readCalled = false;
    DescriptorWatch read(tcp.a, Direction::Read, [&] {
        readCalled = true;
        write.reset();
    });
    // Waits for the byte with both watches off, so that the single turn below finds the socket
    // readable and writable at once.
    ASSERT_TRUE(RunUntil([&] {
        char byte;
        return recv(tcp.a, &byte, 1, MSG_PEEK) == 1;
    }));
    read.SetEnabled(true);
    write->SetEnabled(true);
    platform::ProcessLoopEvents(0);
    EXPECT_TRUE(readCalled);
    // Relies on reading being served before writing on the same descriptor. In the other order the
    // write callback would already have been counted.
    EXPECT_EQ(writes, 0) << "the read callback (first in the turn) destroyed the write watch";
}

}  // namespace
