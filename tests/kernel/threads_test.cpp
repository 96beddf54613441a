// Worker threads: AfxBeginThread, AfxEndThread and the thread object's lifetime.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/core/last_error.h"
#include "pseudo_terminal.h"
#include "platform/kernel/threads.h"

namespace {

struct Probe {
    std::atomic<bool> destructorRan{false};
    std::atomic<bool> ranPastEnd{false};
    std::atomic<bool> returned{false};
    std::thread::id threadId;
    std::atomic<bool> idKnown{false};
};

struct MarksDestruction {
    Probe* probe;
    ~MarksDestruction() { probe->destructorRan = true; }
};

void NoteThread(Probe* probe) {
    probe->threadId = std::this_thread::get_id();
    probe->idKnown = true;
}

UINT EndsThroughAfxEndThread(LPVOID param) {
    auto* probe = static_cast<Probe*>(param);
    NoteThread(probe);
    MarksDestruction guard{probe};
    AfxEndThread(100, TRUE);
    probe->ranPastEnd = true;  // never reached
    return 1;
}

UINT Returns(LPVOID param) {
    auto* probe = static_cast<Probe*>(param);
    NoteThread(probe);
    probe->returned = true;
    return 7;
}

// The thread objects of these threads are deleted when they end; the leak
// checkers of the sanitizer build see one that is not.
TEST(Threads, AfxEndThreadEndsAtOnceOnItsOwnThreadAndRunsDestructors) {
    Probe probe;
    ASSERT_NE(AfxBeginThread(EndsThroughAfxEndThread, &probe), nullptr);
    ASSERT_TRUE(kernel_test::WaitUntil([&] { return probe.destructorRan.load(); }));
    EXPECT_FALSE(probe.ranPastEnd);
    ASSERT_TRUE(probe.idKnown);
    EXPECT_NE(probe.threadId, std::this_thread::get_id());
}

TEST(Threads, ReturningFromTheProcedureEndsTheThread) {
    Probe probe;
    ASSERT_NE(AfxBeginThread(Returns, &probe, THREAD_PRIORITY_NORMAL, 0, 0, nullptr), nullptr);
    ASSERT_TRUE(kernel_test::WaitUntil([&] { return probe.returned.load(); }));
    EXPECT_NE(probe.threadId, std::this_thread::get_id());
}

TEST(Threads, NoProcedureOrCreationFlagsNoThread) {
    Probe probe;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(AfxBeginThread(nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(AfxBeginThread(Returns, &probe, THREAD_PRIORITY_NORMAL, 0, 4), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(probe.idKnown);
}

}  // namespace
