// Worker threads: AfxBeginThread and the thread object's lifetime.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <thread>

#include "platform/core/last_error.h"
#include "tests/support/wait_until.h"
#include "platform/kernel/threads.h"

namespace {

struct Probe {
    std::atomic<bool> returned{false};
    std::thread::id threadId;
    std::atomic<bool> idKnown{false};
};

void NoteThread(Probe* probe) {
    probe->threadId = std::this_thread::get_id();
    probe->idKnown = true;
}

UINT Returns(LPVOID param) {
    auto* probe = static_cast<Probe*>(param);
    NoteThread(probe);
    probe->returned = true;
    return 7;
}

// The thread object is deleted when the thread ends; the leak checkers of
// the sanitizer build see one that is not.
TEST(Threads, ReturningFromTheProcedureEndsTheThread) {
    Probe probe;
    ASSERT_NE(AfxBeginThread(Returns, &probe, THREAD_PRIORITY_NORMAL, 0, 0, nullptr), nullptr);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return probe.returned.load(); }));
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

struct AffinityProbe {
    std::atomic<bool> done{false};
    int processors = 0;
    bool onTheProcessor = false;
    DWORD expected = 0;
};

UINT NoteAffinity(LPVOID param) {
    auto* probe = static_cast<AffinityProbe*>(param);
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        probe->processors = CPU_COUNT(&set);
        probe->onTheProcessor = CPU_ISSET(probe->expected, &set) && GetCurrentProcessorNumber() == probe->expected;
    }
    probe->done = true;
    return 0;
}

// Keeping the calling thread on its processor; threads it starts afterwards
// start there too. Other threads' handles and empty masks are refused.
TEST(Threads, AffinityKeepsTheCallerAndTheThreadsItStarts) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    const DWORD here = GetCurrentProcessorNumber();
    ASSERT_LT(here, MAXIMUM_PROCESSORS);
    const DWORD_PTR previous = SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << here);
    ASSERT_NE(previous, 0U);
    EXPECT_NE(previous & (DWORD_PTR{1} << here), 0U) << "the mask before included the processor it ran on";
    EXPECT_EQ(GetCurrentProcessorNumber(), here);

    AffinityProbe probe;
    probe.expected = here;
    ASSERT_NE(AfxBeginThread(NoteAffinity, &probe), nullptr);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return probe.done.load(); }));
    EXPECT_EQ(probe.processors, 1);
    EXPECT_TRUE(probe.onTheProcessor);

    // Back as it was: the previous mask is what the call returned.
    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), previous), DWORD_PTR{1} << here);

    const struct {
        HANDLE thread;
        DWORD_PTR mask;
    } refused[] = {{GetCurrentThread(), 0}, {nullptr, 1}, {reinterpret_cast<HANDLE>(1), 1}};
    for (const auto& c : refused) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(SetThreadAffinityMask(c.thread, c.mask), 0U);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    sched_setaffinity(0, sizeof saved, &saved);
}

}  // namespace
