// Worker threads: AfxBeginThread and the thread object's lifetime.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/core/last_error.h"
#include "pseudo_terminal.h"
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
