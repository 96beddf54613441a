// Worker threads: CWinThread, AfxBeginThread, AfxEndThread.
//
// Offers:
//  - AfxBeginThread starts `proc(param)` on a new thread and returns its
//    CWinThread, or null when no thread could be made (GetLastError then says why).
//  - AfxEndThread ends the calling thread at once. A thread procedure that
//    returns ends the same way.
//
// Promises:
//  - Nobody joins these threads. When a thread ends, its CWinThread is deleted
//    (for AfxEndThread, when deleteThread is TRUE). So the creator must not
//    touch the CWinThread once the thread may have ended (as on the original).
//  - AfxEndThread unwinds the thread's stack, so destructors of the thread's
//    objects run; code between the thread procedure and the call must not
//    swallow that unwinding (a catch (...) must rethrow). On a thread not made
//    by AfxBeginThread it ends the thread with pthread-style forced unwinding.
//  - The process never waits for these threads and may exit while they run.
// Not kept: thread handles and exit codes (the exit code is accepted and
// dropped), creation flags (refused), priorities (accepted and ignored), stack
// size (ignored), security attributes (ignored), message loops of
// user-interface threads.
#pragma once

#include "platform/core/win_types.h"

constexpr int THREAD_PRIORITY_NORMAL = 0;

class CWinThread {
public:
    CWinThread() = default;
    virtual ~CWinThread() = default;
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;
};

using AFX_THREADPROC = UINT (*)(LPVOID);

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD createFlags = 0, void* security = nullptr);

[[noreturn]] void AfxEndThread(UINT exitCode, BOOL deleteThread = TRUE);
