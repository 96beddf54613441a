#include "platform/kernel/threads.h"

#include <pthread.h>
#include <unistd.h>

#include <system_error>
#include <thread>

#include "platform/core/last_error.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/sync.h"

namespace platform::kernel {
namespace {

// The kernel object behind m_hThread. Its fields change under the kernel lock.
class ThreadObject final : public KernelObject {
public:
    bool IsWaitable() const override { return true; }
    bool IsSignalled() const override { return ended; }

    DWORD systemId = 0;     // set by the thread as its first step
    bool suspended = true;  // the thread waits for this to clear before its procedure
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
};

// Thrown by AfxEndThread, caught at the thread's entry: unwinding runs the
// destructors of everything on the thread's stack.
struct ThreadEndRequest {
    UINT exitCode;
    bool deleteThread;
};

thread_local bool t_startedByAfxBeginThread = false;

void RunThread(CWinThread* thread, std::shared_ptr<ThreadObject> object, AFX_THREADPROC proc, LPVOID param) {
    {
        std::unique_lock lock(KernelLock());
        object->systemId = GetCurrentThreadId();
        NotifyKernelWaiters();
        while (object->suspended) {
            WaitForKernelChange(lock);
        }
    }
    t_startedByAfxBeginThread = true;
    // Read once, here: a creator that keeps the object may delete it as soon as
    // the thread has ended, and must have decided before the thread ran.
    const bool autoDelete = thread->m_bAutoDelete != FALSE;
    UINT exitCode = 0;
    bool deleteThread = true;
    try {
        exitCode = proc(param);
    } catch (const ThreadEndRequest& end) {
        exitCode = end.exitCode;
        deleteThread = end.deleteThread;
    }
    // An auto-deleting object is deleted before the end is signalled, so that
    // whoever waits for the end finds its handle closed.
    if (deleteThread && autoDelete) {
        delete thread;
    }
    {
        std::lock_guard guard(KernelLock());
        object->ended = true;
        object->exitCode = exitCode;
    }
    NotifyKernelWaiters();
}

}  // namespace
}  // namespace platform::kernel

using namespace platform::kernel;

CWinThread::CWinThread() = default;

CWinThread::~CWinThread() {
    if (m_hThread != nullptr) {
        CloseHandle(m_hThread);
    }
}

DWORD CWinThread::ResumeThread() {
    auto object = LookupHandleAs<ThreadObject>(m_hThread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    DWORD previous = 0;
    {
        std::lock_guard guard(KernelLock());
        previous = object->suspended ? 1 : 0;
        object->suspended = false;
    }
    NotifyKernelWaiters();
    return previous;
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int /*priority*/, UINT /*stackSize*/,
                           DWORD createFlags, void* /*security*/) {
    if (proc == nullptr || (createFlags & ~CREATE_SUSPENDED) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* thread = new CWinThread;
    auto object = std::make_shared<ThreadObject>();
    thread->m_hThread = RegisterHandle(object);
    try {
        std::thread(RunThread, thread, object, proc, param).detach();
    } catch (const std::system_error&) {
        delete thread;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        // The thread waits at its gate, so the object is still ours to fill in.
        std::unique_lock lock(KernelLock());
        while (object->systemId == 0) {
            WaitForKernelChange(lock);
        }
        thread->m_nThreadID = object->systemId;
    }
    if ((createFlags & CREATE_SUSPENDED) == 0) {
        thread->ResumeThread();
    }
    return thread;
}

void AfxEndThread(UINT exitCode, BOOL deleteThread) {
    if (t_startedByAfxBeginThread) {
        throw ThreadEndRequest{exitCode, deleteThread != FALSE};
    }
    // Not one of ours: end it the POSIX way, which also unwinds its stack.
    pthread_exit(nullptr);
}

BOOL GetExitCodeThread(HANDLE handle, DWORD* exitCode) {
    auto object = LookupHandleAs<ThreadObject>(handle);
    if (!object || exitCode == nullptr) {
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard guard(KernelLock());
    *exitCode = object->exitCode;
    return TRUE;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(gettid()); }
