// Worker threads: CWinThread, AfxBeginThread.
//
// Offers:
//  - AfxBeginThread starts `proc(param)` on a new thread and returns its
//    CWinThread, or null when no thread could be made (GetLastError then says why).
//  - A thread ends when its procedure returns.
//
// Promises:
//  - Nobody joins these threads. When a thread ends, its CWinThread is
//    deleted. So the creator must not touch the CWinThread once the thread
//    may have ended (as on the original).
//  - The process never waits for these threads and may exit while they run.
// Not kept: thread handles and exit codes (the procedure's result is
// dropped), AfxEndThread, creation flags (refused), priorities (accepted and ignored), stack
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

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL, UINT stackSize = 0,
                           DWORD createFlags = 0, void* security = nullptr);
