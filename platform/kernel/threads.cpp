#include "platform/kernel/threads.h"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "platform/core/last_error.h"

namespace {

// Thrown by AfxEndThread, caught at the thread's entry: unwinding runs the
// destructors of everything on the thread's stack.
struct ThreadEndRequest {
    bool deleteThread;
};

thread_local bool t_startedByAfxBeginThread = false;

void RunThread(CWinThread* thread, AFX_THREADPROC proc, LPVOID param) {
    t_startedByAfxBeginThread = true;
    bool deleteThread = true;
    try {
        proc(param);
    } catch (const ThreadEndRequest& end) {
        deleteThread = end.deleteThread;
    }
    if (deleteThread) {
        delete thread;
    }
}

}  // namespace

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int /*priority*/, UINT /*stackSize*/,
                           DWORD createFlags, void* /*security*/) {
    if (proc == nullptr || createFlags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* thread = new CWinThread;
    try {
        std::thread(RunThread, thread, proc, param).detach();
    } catch (const std::system_error&) {
        delete thread;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return thread;
}

void AfxEndThread(UINT /*exitCode*/, BOOL deleteThread) {
    if (t_startedByAfxBeginThread) {
        throw ThreadEndRequest{deleteThread != FALSE};
    }
    // Not one of ours: end it the POSIX way, which also unwinds its stack.
    pthread_exit(nullptr);
}
