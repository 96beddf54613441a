// Events, waits and critical sections: what the serial engine's watcher relies on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/kernel/sync.h"

namespace {

// Closes the handles of a test when it ends.
struct Events {
    // Each pair is (manual reset, initially signalled), and its position becomes the event's index
    // in a wait, so `{{TRUE, FALSE}, {FALSE, FALSE}}` gives a manual-reset event at 0 and an
    // auto-reset one at 1.
    explicit Events(std::initializer_list<std::pair<BOOL, BOOL>> kinds) {
        for (auto [manual, initial] : kinds) {
            handles.push_back(CreateEventA(nullptr, manual, initial, nullptr));
        }
    }
    ~Events() {
        for (HANDLE h : handles) {
            CloseHandle(h);
        }
    }
    HANDLE operator[](std::size_t i) const { return handles[i]; }
    // Kept contiguous so that data() can be passed straight to WaitForMultipleObjects.
    std::vector<HANDLE> handles;
};

TEST(Events, ManualResetStaysSignalledAutoResetIsConsumedByOneWait) {
    struct Case {
        BOOL manual;
        BOOL initial;
        // Results of two zero-timeout waits in a row. They differ only for the auto-reset event
        // that starts signalled: the first wait takes the signal, the second times out.
        DWORD first;
        DWORD second;
    } cases[] = {
        {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "manual=" << c.manual << " initial=" << c.initial);
        Events e{{c.manual, c.initial}};
        ASSERT_NE(e[0], nullptr);
        EXPECT_EQ(WaitForSingleObject(e[0], 0), c.first);
        EXPECT_EQ(WaitForSingleObject(e[0], 0), c.second);
        // Set, then the same rule again; ResetEvent clears either kind.
        ASSERT_TRUE(SetEvent(e[0]));
        EXPECT_EQ(WaitForSingleObject(e[0], 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(e[0], 0), c.manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        // No wait comes between setting and resetting, so the timeout below can only come from
        // ResetEvent, not from a signal already consumed.
        ASSERT_TRUE(SetEvent(e[0]));
        ASSERT_TRUE(ResetEvent(e[0]));
        EXPECT_EQ(WaitForSingleObject(e[0], 0), WAIT_TIMEOUT);
    }
}

TEST(Events, WaitForMultipleReturnsLowestSignalledIndexAndConsumesOnlyThat) {
    Events e{{TRUE, FALSE}, {FALSE, FALSE}, {FALSE, FALSE}};
    // Set in the order 2, then 1, so that the expected index 1 shows that position decides, not
    // which event was set first.
    SetEvent(e[2]);
    SetEvent(e[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, e.handles.data(), FALSE, 0), WAIT_OBJECT_0 + 1);
    // Entry 1 (auto-reset) was consumed; entry 2 was not.
    EXPECT_EQ(WaitForMultipleObjects(3, e.handles.data(), FALSE, 0), WAIT_OBJECT_0 + 2);
    // Both auto-reset signals are used up by now, and event 0 was never set.
    EXPECT_EQ(WaitForMultipleObjects(3, e.handles.data(), FALSE, 0), WAIT_TIMEOUT);
    // The stop request at index 0 wins over everything else.
    SetEvent(e[2]);
    SetEvent(e[0]);
    EXPECT_EQ(WaitForMultipleObjects(3, e.handles.data(), FALSE, INFINITE), WAIT_OBJECT_0);
    // Event 0 is manual-reset and stays signalled, so it wins again although event 2 is still
    // waiting.
    EXPECT_EQ(WaitForMultipleObjects(3, e.handles.data(), FALSE, INFINITE), WAIT_OBJECT_0);
}

// Event 0 is auto-reset and starts signalled; event 1 is manual-reset and starts clear. The first
// wait lacks only event 1.
TEST(Events, WaitAllNeedsEverySignalAtOnce) {
    Events e{{FALSE, TRUE}, {TRUE, FALSE}};
    EXPECT_EQ(WaitForMultipleObjects(2, e.handles.data(), TRUE, 20), WAIT_TIMEOUT);
    // The auto-reset event was not consumed by the failed wait.
    SetEvent(e[1]);
    EXPECT_EQ(WaitForMultipleObjects(2, e.handles.data(), TRUE, 0), WAIT_OBJECT_0);
    // The successful wait consumed the auto-reset event, while the manual-reset one below stays
    // signalled.
    EXPECT_EQ(WaitForSingleObject(e[0], 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(e[1], 0), WAIT_OBJECT_0);
}

TEST(Events, WaitWakesWhenAnotherThreadSets) {
    Events e{{TRUE, FALSE}, {TRUE, FALSE}};
    std::thread setter([&] {
        // The delay gives the main thread time to be blocked in its wait. If the set came first,
        // the test would still pass, because the event stays signalled.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        SetEvent(e[1]);
    });
    EXPECT_EQ(WaitForMultipleObjects(2, e.handles.data(), FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    // Must come before `e` goes out of scope, since the thread uses its handle, and a std::thread
    // destroyed while joinable terminates the process.
    setter.join();
}

TEST(Events, TimeoutExpiresNoEarlierThanAsked) {
    Events e{{TRUE, FALSE}};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(e[0], 60), WAIT_TIMEOUT);
    // Only the lower bound is checked, as a busy machine may wake the thread any time later.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

TEST(Events, BadHandlesAreRefusedWithoutEffect) {
    // Closed on the next line, it gives a value that was once a real handle, beside the null and
    // INVALID_HANDLE_VALUE cases.
    HANDLE closed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    for (HANDLE bad : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, closed}) {
        // Cleared before each call, so that an error code left by the previous one cannot satisfy
        // the check.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(SetEvent(bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(ResetEvent(bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CloseHandle(bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    // One bad handle among good ones fails the whole wait, even if another is signalled.
    Events e{{TRUE, TRUE}};
    HANDLE mixed[] = {e[0], nullptr};
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A count of zero is refused as a bad parameter, not as a bad handle, even though the array
    // holds a null entry.
    EXPECT_EQ(WaitForMultipleObjects(0, mixed, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    long counter = 0;  // guarded by the section only: TSan checks that it is enough
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            EnterCriticalSection(&section);
            // Every enter needs its own leave: after the first LeaveCriticalSection the thread
            // still holds the section, and only the second lets the other thread in.
            EnterCriticalSection(&section);  // the holder takes it again
            counter = counter + 1;
            LeaveCriticalSection(&section);
            LeaveCriticalSection(&section);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    // Two threads with 2000 rounds each. Both are joined first, so this unguarded read and the
    // deletion below race with nobody.
    EXPECT_EQ(counter, 4000);
    DeleteCriticalSection(&section);
}

}  // namespace
