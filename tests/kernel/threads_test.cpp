// Worker threads: AfxBeginThread, AfxEndThread and the thread object's lifetime.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/core/last_error.h"
#include "pseudo_terminal.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/threads.h"

namespace {

struct Probe {
    std::atomic<bool> destructorRan{false};
    std::atomic<bool> ranPastEnd{false};
    std::atomic<DWORD> threadId{0};
};

struct MarksDestruction {
    Probe* probe;
    ~MarksDestruction() { probe->destructorRan = true; }
};

UINT EndsThroughAfxEndThread(LPVOID param) {
    auto* probe = static_cast<Probe*>(param);
    probe->threadId = GetCurrentThreadId();
    MarksDestruction guard{probe};
    AfxEndThread(100, TRUE);
    probe->ranPastEnd = true;  // never reached
    return 1;
}

UINT ReturnsSeven(LPVOID param) {
    static_cast<Probe*>(param)->threadId = GetCurrentThreadId();
    return 7;
}

// Starts `proc` suspended so that the test can keep the thread object, and waits for its end.
DWORD RunToEnd(AFX_THREADPROC proc, Probe& probe, CWinThread** keep) {
    CWinThread* thread = AfxBeginThread(proc, &probe, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    EXPECT_NE(thread, nullptr);
    if (thread == nullptr) {
        return 0;
    }
    thread->m_bAutoDelete = FALSE;
    EXPECT_EQ(thread->ResumeThread(), 1u);
    EXPECT_EQ(WaitForSingleObject(thread->m_hThread, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread->m_hThread, &code));
    *keep = thread;
    return code;
}

TEST(Threads, AfxEndThreadEndsAtOnceWithItsCodeAndRunsDestructors) {
    Probe probe;
    CWinThread* thread = nullptr;
    EXPECT_EQ(RunToEnd(EndsThroughAfxEndThread, probe, &thread), 100u);
    EXPECT_TRUE(probe.destructorRan);
    EXPECT_FALSE(probe.ranPastEnd);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->m_nThreadID, probe.threadId.load());
    delete thread;
}

TEST(Threads, ReturningFromTheProcedureEndsWithItsResult) {
    Probe probe;
    CWinThread* thread = nullptr;
    EXPECT_EQ(RunToEnd(ReturnsSeven, probe, &thread), 7u);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(thread->m_nThreadID, GetCurrentThreadId());
    delete thread;
}

TEST(Threads, AutoDeletingThreadObjectIsDeletedWhenTheThreadEnds) {
    Probe probe;
    CWinThread* thread = AfxBeginThread(EndsThroughAfxEndThread, &probe, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    const HANDLE handle = thread->m_hThread;
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(handle, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    thread->ResumeThread();
    // Deleting the object closes its handle; the leak checkers see the rest.
    EXPECT_TRUE(kernel_test::WaitUntil([&] {
        DWORD ignored = 0;
        return !GetExitCodeThread(handle, &ignored) && GetLastError() == ERROR_INVALID_HANDLE;
    }));
    EXPECT_TRUE(probe.destructorRan);
}

TEST(Threads, NoProcedureNoThread) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(AfxBeginThread(nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
