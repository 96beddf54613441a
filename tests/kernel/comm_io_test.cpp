// Overlapped reads, writes and port-event waits on a real pseudo-terminal: the
// completion rules the engine's watcher is built on.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "port_fixture.h"

namespace {

using kernel_test::Overlapped;
using kernel_test::PortTest;
using testsupport::WaitUntil;
using Bytes = std::vector<unsigned char>;

Bytes AllByteValues() {
    Bytes bytes(256);
    std::iota(bytes.begin(), bytes.end(), 0);
    return bytes;
}

// CPU time (user + system) this process has used so far.
std::chrono::microseconds ProcessCpuTime() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto micros = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

// Bytes the port has taken into its own buffer (a wait for EV_RXCHAR completes at once).
bool PortHasBuffered(HANDLE port) {
    Overlapped probe;
    DWORD events = 0;
    if (WaitCommEvent(port, &events, &probe.record)) {
        return (events & EV_RXCHAR) != 0;
    }
    // Still pending: end it by resetting the mask, which completes it with no event.
    DWORD mask = 0;
    GetCommMask(port, &mask);
    SetCommMask(port, mask);
    DWORD ignored = 0;
    GetOverlappedResult(port, &probe.record, &ignored, TRUE);
    return false;
}

class PortIoTest : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        OpenRawPort(EV_RXCHAR | EV_RXFLAG);
    }

    // Reads up to `count` bytes from the device side, waiting up to `timeoutMs` for them.
    Bytes Received(std::size_t count, int timeoutMs = 20000) {
        const std::string text = line.Read(count, timeoutMs);
        return Bytes(text.begin(), text.end());
    }

    // Reads `count` bytes, waiting for a pending read to finish.
    Bytes ReadAll(DWORD count) {
        Bytes bytes(count);
        Overlapped ov;
        DWORD got = 0;
        if (!ReadFile(port, bytes.data(), count, &got, &ov.record)) {
            EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
            EXPECT_TRUE(GetOverlappedResult(port, &ov.record, &got, TRUE)) << GetLastError();
        }
        bytes.resize(got);
        return bytes;
    }
};

TEST_F(PortIoTest, EveryByteValueCrossesBothWays) {
    const Bytes all = AllByteValues();
    // Device to port.
    ASSERT_TRUE(line.Write(all));
    EXPECT_EQ(ReadAll(256), all);
    // Port to device.
    Overlapped ov;
    DWORD written = 0;
    if (!WriteFile(port, all.data(), 256, &written, &ov.record)) {
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        ASSERT_TRUE(GetOverlappedResult(port, &ov.record, &written, TRUE));
    }
    EXPECT_EQ(written, 256u);
    EXPECT_TRUE(ov.Signalled());
    EXPECT_EQ(Received(256), all);
}

TEST_F(PortIoTest, ReadAndWriteCompleteAtOnceWhenTheyCan) {
    ASSERT_TRUE(line.Write("abc"));
    ASSERT_TRUE(WaitUntil([&] { return InQueue() == 3; }));
    Bytes buffer(3);
    Overlapped read;
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(port, buffer.data(), 3, &got, &read.record));
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(buffer, (Bytes{'a', 'b', 'c'}));
    EXPECT_TRUE(read.Signalled());

    Overlapped write;
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port, "xyz", 3, &written, &write.record));
    EXPECT_EQ(written, 3u);
    EXPECT_TRUE(write.Signalled());
    ASSERT_TRUE(GetOverlappedResult(port, &write.record, &written, FALSE));
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(Received(3), (Bytes{'x', 'y', 'z'}));
}

TEST_F(PortIoTest, PendingWaitCompletesWhenBytesArrive) {
    Overlapped ov;
    SetEvent(ov.record.hEvent);  // starting the wait resets the event
    DWORD events = 0xDEAD;
    ASSERT_FALSE(WaitCommEvent(port, &events, &ov.record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_FALSE(ov.Signalled());
    DWORD ignored = 0;
    EXPECT_FALSE(GetOverlappedResult(port, &ov.record, &ignored, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);

    ASSERT_TRUE(line.Write("A"));
    ASSERT_TRUE(ov.WaitSignalled());
    EXPECT_TRUE(GetOverlappedResult(port, &ov.record, &ignored, TRUE));
    EXPECT_EQ(events, EV_RXCHAR);
}

TEST_F(PortIoTest, WaitCompletesAtOnceWhileBytesWaitUnreadAndLeavesEventSignalled) {
    ASSERT_TRUE(line.Write("xy"));
    ASSERT_TRUE(WaitUntil([&] { return InQueue() == 2; }));
    // Level-triggered: every wait completes at once until the bytes are read.
    for (int i = 0; i < 2; ++i) {
        Overlapped ov;
        DWORD events = 0;
        ASSERT_TRUE(WaitUntil([&] { return WaitCommEvent(port, &events, &ov.record) != FALSE; }));
        EXPECT_EQ(events, EV_RXCHAR);
        EXPECT_TRUE(ov.Signalled());
    }
    EXPECT_EQ(ReadAll(2), (Bytes{'x', 'y'}));
    Overlapped after;
    DWORD events = 0;
    EXPECT_FALSE(WaitCommEvent(port, &events, &after.record));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    // A record must outlive its operation: end the wait before `after` goes.
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    EXPECT_TRUE(after.WaitSignalled());
}

TEST_F(PortIoTest, SecondWaitIsRefusedAndTheFirstStaysInForce) {
    Overlapped first;
    DWORD firstEvents = 0;
    ASSERT_FALSE(WaitCommEvent(port, &firstEvents, &first.record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);

    // The engine re-arms on the same record after a write; another record is refused too.
    Overlapped second;
    DWORD secondEvents = 0xBEEF;
    for (OVERLAPPED* record : {&first.record, &second.record}) {
        EXPECT_FALSE(WaitCommEvent(port, &secondEvents, record));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_FALSE(second.Signalled());

    ASSERT_TRUE(line.Write("z"));
    ASSERT_TRUE(first.WaitSignalled());
    EXPECT_EQ(firstEvents, EV_RXCHAR);
    EXPECT_EQ(secondEvents, 0xBEEFu);
}

TEST_F(PortIoTest, EventCharacterRaisesRxFlagOncePerArrival) {
    // Collects the events of successive waits (the bytes may be taken in more than one piece).
    auto nextEvents = [&] {
        Overlapped ov;
        DWORD events = 0;
        if (!WaitCommEvent(port, &events, &ov.record)) {
            EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
            EXPECT_TRUE(ov.WaitSignalled());
        }
        return events;
    };
    ASSERT_TRUE(line.Write("abq"));
    DWORD seen = 0;
    ASSERT_TRUE(WaitUntil([&] {
        seen |= nextEvents();
        return (seen & EV_RXFLAG) != 0;
    }));
    EXPECT_EQ(seen, EV_RXCHAR | EV_RXFLAG);
    EXPECT_EQ(ReadAll(3), (Bytes{'a', 'b', 'q'}));

    ASSERT_TRUE(line.Write("x"));
    EXPECT_EQ(nextEvents(), EV_RXCHAR);
    EXPECT_EQ(ReadAll(1), (Bytes{'x'}));
}

TEST_F(PortIoTest, OnlyEventsInTheMaskCompleteAWait) {
    ASSERT_TRUE(SetCommMask(port, EV_RXFLAG));
    Overlapped ov;
    DWORD events = 0;
    ASSERT_FALSE(WaitCommEvent(port, &events, &ov.record));
    ASSERT_TRUE(line.Write("abc"));
    ASSERT_TRUE(WaitUntil([&] { return InQueue() == 3; }));
    EXPECT_FALSE(ov.WaitSignalled(100));
    ASSERT_TRUE(line.Write("q"));
    ASSERT_TRUE(ov.WaitSignalled());
    EXPECT_EQ(events, EV_RXFLAG);
}

TEST_F(PortIoTest, SetCommMaskCompletesAPendingWaitWithNoEvent) {
    Overlapped ov;
    DWORD events = 0xFFFF;
    ASSERT_FALSE(WaitCommEvent(port, &events, &ov.record));
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    ASSERT_TRUE(ov.WaitSignalled());
    DWORD ignored = 0;
    EXPECT_TRUE(GetOverlappedResult(port, &ov.record, &ignored, TRUE));
    EXPECT_EQ(events, 0u);
}

TEST_F(PortIoTest, ReadPendsUntilItsCountHasArrived) {
    Bytes buffer(5);
    Overlapped ov;
    DWORD got = 0;
    ASSERT_TRUE(line.Write("12"));
    ASSERT_TRUE(WaitUntil([&] { return InQueue() == 2; }));
    ASSERT_FALSE(ReadFile(port, buffer.data(), 5, &got, &ov.record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_FALSE(ov.Signalled());
    // The two bytes are the read's now.
    EXPECT_EQ(InQueue(), 0u);
    // The same record cannot start another operation while this one pends.
    DWORD events = 0;
    EXPECT_FALSE(WriteFile(port, "x", 1, &got, &ov.record));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    (void)events;

    ASSERT_TRUE(line.Write("345"));
    ASSERT_TRUE(ov.WaitSignalled());
    ASSERT_TRUE(GetOverlappedResult(port, &ov.record, &got, TRUE));
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(buffer, (Bytes{'1', '2', '3', '4', '5'}));
}

TEST_F(PortIoTest, ReadTimeoutsEndReadsWithTheBytesTheyHave) {
    const struct {
        const char* what;
        COMMTIMEOUTS timeouts;
        const char* sent;
        DWORD expected;
    } cases[] = {
        {"MAXDWORD interval returns at once, empty", {MAXDWORD, 0, 0, 0, 0}, "", 0},
        {"MAXDWORD interval returns at once with what is there", {MAXDWORD, 0, 0, 0, 0}, "abc", 3},
        {"total time-out with nothing", {0, 0, 80, 0, 0}, "", 0},
        {"total time-out with some", {0, 10, 80, 0, 0}, "ab", 2},
        {"interval after the first byte", {60, 0, 0, 0, 0}, "abcd", 4},
        {"wait for any byte, none comes", {MAXDWORD, MAXDWORD, 80, 0, 0}, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        COMMTIMEOUTS timeouts = c.timeouts;
        ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
        const std::string sent = c.sent;
        if (!sent.empty()) {
            ASSERT_TRUE(line.Write(sent));
            ASSERT_TRUE(WaitUntil([&] { return InQueue() == sent.size() && PortHasBuffered(port); }));
        }
        Bytes got = ReadAll(10);
        EXPECT_EQ(got.size(), c.expected);
        EXPECT_EQ(std::string(got.begin(), got.end()), sent);
    }
}

TEST_F(PortIoTest, WaitingForAnyByteEndsWithTheFirstOnes) {
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 5000, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
    Bytes buffer(10);
    Overlapped ov;
    DWORD got = 0;
    ASSERT_FALSE(ReadFile(port, buffer.data(), 10, &got, &ov.record));
    ASSERT_TRUE(line.Write("hi"));
    ASSERT_TRUE(GetOverlappedResult(port, &ov.record, &got, TRUE));
    EXPECT_GE(got, 1u);
    EXPECT_EQ(buffer[0], 'h');
}

TEST_F(PortIoTest, LargeWritePendsWhileTheDeviceIsFullAndAWaitPendsBesideIt) {
    // The far end does not read yet: the write cannot be handed over at once.
    Bytes data(1 << 20);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<unsigned char>(i * 7 + i / 256);
    }
    Overlapped wait;
    DWORD events = 0;
    ASSERT_FALSE(WaitCommEvent(port, &events, &wait.record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);

    Overlapped write;
    DWORD written = 0;
    ASSERT_FALSE(WriteFile(port, data.data(), static_cast<DWORD>(data.size()), &written, &write.record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    COMSTAT status{};
    DWORD errors = 0;
    ASSERT_TRUE(ClearCommError(port, &errors, &status));
    EXPECT_EQ(errors, 0u);

    EXPECT_EQ(Received(data.size(), 30000), data);
    ASSERT_TRUE(GetOverlappedResult(port, &write.record, &written, TRUE));
    EXPECT_EQ(written, data.size());
    // The port-event wait was not disturbed by the write.
    EXPECT_FALSE(wait.Signalled());
    ASSERT_TRUE(line.Write("k"));
    ASSERT_TRUE(wait.WaitSignalled());
    EXPECT_EQ(events, EV_RXCHAR);
}

TEST_F(PortIoTest, ClearCommErrorCountsBytesNotYetRead) {
    Bytes burst(1000);
    std::iota(burst.begin(), burst.end(), 0);
    ASSERT_TRUE(line.Write(burst));
    ASSERT_TRUE(WaitUntil([&] { return InQueue() == 1000; }));
    EXPECT_EQ(ReadAll(400).size(), 400u);
    EXPECT_EQ(InQueue(), 600u);
    Bytes rest = ReadAll(600);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), burst.begin() + 400));
    EXPECT_EQ(InQueue(), 0u);
}

TEST_F(PortIoTest, PurgeEmptiesTheInputAndAbortsPendingOperations) {
    ASSERT_TRUE(line.Write("stale"));
    ASSERT_TRUE(WaitUntil([&] { return InQueue() == 5; }));
    ASSERT_TRUE(PurgeComm(port, PURGE_RXCLEAR));
    EXPECT_EQ(InQueue(), 0u);

    Bytes buffer(4);
    Overlapped read;
    DWORD got = 0;
    ASSERT_FALSE(ReadFile(port, buffer.data(), 4, &got, &read.record));
    ASSERT_TRUE(PurgeComm(port, PURGE_RXABORT));
    ASSERT_TRUE(read.WaitSignalled());
    EXPECT_FALSE(GetOverlappedResult(port, &read.record, &got, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);

    // A write the far end does not take is ended by PURGE_TXABORT.
    Bytes big(1 << 20, 'w');
    Overlapped write;
    DWORD written = 0;
    ASSERT_FALSE(WriteFile(port, big.data(), static_cast<DWORD>(big.size()), &written, &write.record));
    ASSERT_TRUE(PurgeComm(port, PURGE_TXABORT | PURGE_TXCLEAR));
    ASSERT_TRUE(write.WaitSignalled());
    EXPECT_FALSE(GetOverlappedResult(port, &write.record, &written, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_LT(written, big.size());

    // The line still works afterwards.
    line.ReadFor(50);
    ASSERT_TRUE(line.Write("new"));
    EXPECT_EQ(ReadAll(3), (Bytes{'n', 'e', 'w'}));

    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(PurgeComm(port, 0x10));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(PortIoTest, CallsWithoutARecordCompleteBeforeReturning) {
    ASSERT_TRUE(line.Write("sync"));
    Bytes buffer(4);
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(port, buffer.data(), 4, &got, nullptr));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(buffer, (Bytes{'s', 'y', 'n', 'c'}));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port, "back", 4, &written, nullptr));
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(Received(4), (Bytes{'b', 'a', 'c', 'k'}));
}

TEST_F(PortIoTest, InputBeyondThePortsBufferIsHeldNotDropped) {
    // More than the port's own buffer holds: the rest waits in the device.
    Bytes flood(200000);
    for (std::size_t i = 0; i < flood.size(); ++i) {
        flood[i] = static_cast<unsigned char>(i % 251);
    }
    std::thread writer([&] { EXPECT_TRUE(line.Write(flood)); });
    Bytes received;
    while (received.size() < flood.size()) {
        Bytes part = ReadAll(static_cast<DWORD>(std::min<std::size_t>(30000, flood.size() - received.size())));
        ASSERT_FALSE(part.empty());
        received.insert(received.end(), part.begin(), part.end());
    }
    writer.join();
    EXPECT_EQ(received, flood);
}

TEST_F(PortIoTest, CloseHandleAbortsPendingOperationsAndReleasesThePort) {
    Overlapped wait;
    DWORD events = 0;
    ASSERT_FALSE(WaitCommEvent(port, &events, &wait.record));
    Bytes buffer(8);
    Overlapped read;
    DWORD got = 0;
    ASSERT_FALSE(ReadFile(port, buffer.data(), 8, &got, &read.record));

    ASSERT_TRUE(CloseHandle(port));
    port = INVALID_HANDLE_VALUE;
    EXPECT_TRUE(wait.Signalled());
    EXPECT_TRUE(read.Signalled());
    EXPECT_EQ(wait.record.Internal, ERROR_OPERATION_ABORTED);
    EXPECT_EQ(read.record.Internal, ERROR_OPERATION_ABORTED);

    port = kernel_test::OpenComPort("COM3");
    EXPECT_NE(port, INVALID_HANDLE_VALUE);
}

TEST_F(PortIoTest, CloseFromAnotherThreadEndsAWaitingGetOverlappedResult) {
    Bytes buffer(8);
    Overlapped read;
    DWORD got = 0;
    ASSERT_FALSE(ReadFile(port, buffer.data(), 8, &got, &read.record));
    std::thread closer([h = port] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        CloseHandle(h);
    });
    EXPECT_FALSE(GetOverlappedResult(port, &read.record, &got, TRUE));
    EXPECT_TRUE(GetLastError() == ERROR_OPERATION_ABORTED || GetLastError() == ERROR_INVALID_HANDLE);
    closer.join();
    port = INVALID_HANDLE_VALUE;
}

// A thread waiting for a port event reads the device itself while the port's
// own thread stands aside, and hands over to it after quiet spells. Through
// bursts and pauses of both kinds, every byte comes once and in order.
// A thread that has long been waiting for the port's event (so the port's own
// thread has left the device to it) writes a write started meanwhile by
// another thread: it reaches the device whole and in order, and the wait
// still ends on the next byte received.
TEST_F(PortIoTest, AWriteStartedWhileAnotherThreadWaitsForThePortsEventGoesOutWhole) {
    Bytes data((1 << 20) + 7);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 13 + i / 1000);
    Overlapped wait;
    DWORD events = 0;
    ASSERT_FALSE(WaitCommEvent(port, &events, &wait.record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    std::atomic<bool> waitEnded{false};
    std::thread waiter([&] { waitEnded = wait.WaitSignalled(60000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    Overlapped write;
    DWORD written = 0;
    ASSERT_FALSE(WriteFile(port, data.data(), static_cast<DWORD>(data.size()), &written, &write.record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_EQ(Received(data.size(), 30000), data);
    ASSERT_TRUE(write.WaitSignalled());
    ASSERT_TRUE(GetOverlappedResult(port, &write.record, &written, FALSE));
    EXPECT_EQ(written, data.size());

    EXPECT_FALSE(waitEnded);
    ASSERT_TRUE(line.Write("k"));
    waiter.join();
    EXPECT_TRUE(waitEnded);
    EXPECT_EQ(events, EV_RXCHAR);
}

// Once the thread that waited for the port's event has gone, the port's own
// thread takes the device's input in again: bytes arriving then are in the
// port's buffer without anyone waiting for them.
TEST_F(PortIoTest, ThePortsThreadTakesInputAgainOnceNobodyWaitsForIt) {
    Overlapped wait;
    DWORD events = 0;
    ASSERT_FALSE(WaitCommEvent(port, &events, &wait.record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    std::thread waiter([&] { EXPECT_TRUE(wait.WaitSignalled(10000)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A read that pends wakes the port's thread, which finds the waiter
    // polling and steps aside; the wait lasting on, it then rests.
    Overlapped read;
    unsigned char first = 0;
    DWORD got = 0;
    ASSERT_FALSE(ReadFile(port, &first, 1, &got, &read.record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(line.Write("xy"));  // the first byte ends the read, the second the wait
    waiter.join();
    ASSERT_TRUE(GetOverlappedResult(port, &read.record, &got, TRUE));
    EXPECT_EQ(first, 'x');
    ASSERT_EQ(ReadAll(1), Bytes{'y'});

    Bytes later(1000);
    for (std::size_t i = 0; i < later.size(); ++i) later[i] = static_cast<unsigned char>(i * 29);
    ASSERT_TRUE(line.Write(later));
    EXPECT_TRUE(WaitUntil([&] { return InQueue() == later.size(); })) << InQueue() << " bytes taken in";
    EXPECT_EQ(ReadAll(static_cast<DWORD>(later.size())), later);
}

TEST_F(PortIoTest, BytesComeInOrderWhetherTheWaitingThreadOrThePortsThreadTakesThemIn) {
    constexpr std::size_t kTotal = 256 * 1024;
    Bytes sent(kTotal);
    for (std::size_t i = 0; i < kTotal; ++i) sent[i] = static_cast<unsigned char>((i * 131 + i / 256) & 0xFF);
    std::thread device([&] {
        std::size_t at = 0;
        for (int round = 0; at < kTotal; ++round) {
            const std::size_t step = std::min<std::size_t>(kTotal - at, 1 + (round * 977) % 9000);
            ASSERT_TRUE(
                line.Write(Bytes(sent.begin() + static_cast<long>(at), sent.begin() + static_cast<long>(at + step))));
            at += step;
            // Bursts and pauses, some of them longer than the port thread's looks.
            if (round % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(round % 21 == 0 ? 30 : 1));
        }
    });
    Bytes received;
    Overlapped wait;
    Overlapped read;
    int waits = 0;
    while (received.size() < kTotal) {
        DWORD events = 0;
        if (!WaitCommEvent(port, &events, &wait.record)) {
            ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
            ASSERT_TRUE(wait.WaitSignalled()) << "after " << received.size() << " bytes";
        }
        // Now and then the reader is slow, as a watcher waiting for its window
        // is; sometimes so long that the port's thread takes the device over.
        if (received.size() % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (++waits % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(60));
        const DWORD waiting = InQueue();
        if (waiting == 0) continue;
        Bytes chunk(waiting);
        DWORD got = 0;
        ASSERT_TRUE(ReadFile(port, chunk.data(), waiting, &got, &read.record)) << GetLastError();
        received.insert(received.end(), chunk.begin(), chunk.begin() + got);
    }
    device.join();
    EXPECT_TRUE(received == sent);
}

// Closing the port from another thread ends a wait that polls the device for
// its event; the close does not wait for anything else.
TEST_F(PortIoTest, CloseFromAnotherThreadEndsAWaitForThePortsEvent) {
    Overlapped wait;
    DWORD events = 0;
    ASSERT_FALSE(WaitCommEvent(port, &events, &wait.record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    std::thread closer([h = port] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        CloseHandle(h);
    });
    EXPECT_EQ(WaitForSingleObject(wait.record.hEvent, 10000), WAIT_OBJECT_0);
    closer.join();
    port = INVALID_HANDLE_VALUE;
    EXPECT_EQ(wait.record.Internal, ERROR_OPERATION_ABORTED);
}

TEST_F(PortIoTest, DeviceGoneCompletesThePendingWaitAndFailsLaterOperationsWithoutSpinning) {
    Overlapped wait;
    DWORD events = 0;
    ASSERT_FALSE(WaitCommEvent(port, &events, &wait.record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);

    line.CloseMaster();
    ASSERT_TRUE(wait.WaitSignalled());
    DWORD ignored = 0;
    EXPECT_FALSE(GetOverlappedResult(port, &wait.record, &ignored, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);

    // The port's I/O thread stays quiet while the device is gone.
    const auto cpuBefore = ProcessCpuTime();
    const auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto cpu = ProcessCpuTime() - cpuBefore;
    const auto wall = std::chrono::steady_clock::now() - wallBefore;
    EXPECT_LT(cpu * 4, wall) << "CPU " << cpu.count() << " us while idle";

    Overlapped ov;
    Bytes buffer(4);
    DWORD count = 0;
    COMSTAT status{};
    const struct {
        const char* what;
        BOOL result;
    } calls[] = {
        {"WaitCommEvent", WaitCommEvent(port, &events, &ov.record)},
        {"ReadFile", ReadFile(port, buffer.data(), 4, &count, &ov.record)},
        {"WriteFile", WriteFile(port, "x", 1, &count, &ov.record)},
        {"ClearCommError", ClearCommError(port, nullptr, &status)},
        {"PurgeComm", PurgeComm(port, PURGE_RXCLEAR)},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.what);
        EXPECT_FALSE(call.result);
    }
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ClearCommError(port, nullptr, &status));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(status.cbInQue, 0u);
    EXPECT_FALSE(WriteFile(port, "x", 1, &count, &ov.record));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_FALSE(WaitCommEvent(port, &events, &ov.record));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    DWORD mask = 0;
    EXPECT_TRUE(GetCommMask(port, &mask));
}

TEST_F(PortIoTest, BytesReceivedBeforeTheDeviceWentAreStillDelivered) {
    ASSERT_TRUE(line.Write("last"));
    ASSERT_TRUE(WaitUntil([&] { return PortHasBuffered(port) && InQueue() == 4; }));
    line.CloseMaster();
    // The hang-up is seen by now or soon; the bytes come first either way.
    Overlapped wait;
    DWORD events = 0;
    ASSERT_TRUE(WaitCommEvent(port, &events, &wait.record));
    EXPECT_EQ(events & EV_RXCHAR, EV_RXCHAR);
    EXPECT_EQ(ReadAll(4), (Bytes{'l', 'a', 's', 't'}));
    Bytes buffer(1);
    DWORD got = 0;
    Overlapped read;
    ASSERT_TRUE(WaitUntil([&] {
        return !ReadFile(port, buffer.data(), 1, &got, &read.record) && GetLastError() == ERROR_DEVICE_NOT_CONNECTED;
    }));
}

}  // namespace
