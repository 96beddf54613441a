// Worker threads: CWinThread, AfxBeginThread, AfxEndThread.
//
// Offers:
//  - AfxBeginThread starts `proc(param)` on a new thread and returns its
//    CWinThread, or null when no thread could be made (GetLastError then says why).
//    CREATE_SUSPENDED holds the thread until CWinThread::ResumeThread.
//  - AfxEndThread ends the calling thread at once. A thread procedure that
//    returns ends the same way, with its result as exit code.
//  - m_hThread is a waitable handle (sync.h), signalled when the thread has
//    ended; GetExitCodeThread reads its exit code (STILL_ACTIVE before).
//
// Promises:
//  - Nobody joins these threads. When a thread ends, its CWinThread is deleted
//    if m_bAutoDelete is TRUE (the default) and, for AfxEndThread, deleteThread
//    is TRUE; the destructor closes m_hThread. So the creator must not touch an
//    auto-deleting CWinThread once it may have ended (as on the original).
//    m_bAutoDelete is read when the thread starts running: to keep the object,
//    create the thread with CREATE_SUSPENDED, clear the flag, then resume it.
//  - AfxEndThread unwinds the thread's stack, so destructors of the thread's
//    objects run; code between the thread procedure and the call must not
//    swallow that unwinding (a catch (...) must rethrow). On a thread not made
//    by AfxBeginThread it ends the thread with pthread-style forced unwinding.
//  - The process never waits for these threads and may exit while they run.
// Not kept: priorities (accepted and ignored), stack size (ignored), security
// attributes (ignored), message loops of user-interface threads.
#pragma once

#include "platform/core/win_types.h"

constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD STILL_ACTIVE = 259;

class CWinThread {
public:
    CWinThread();
    virtual ~CWinThread();
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // Lets a thread made with CREATE_SUSPENDED run. Returns the previous
    // suspend count (1 for a suspended thread, 0 otherwise).
    DWORD ResumeThread();

    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    BOOL m_bAutoDelete = TRUE;
};

using AFX_THREADPROC = UINT (*)(LPVOID);

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD createFlags = 0, void* security = nullptr);

[[noreturn]] void AfxEndThread(UINT exitCode, BOOL deleteThread = TRUE);

// The exit code of the thread behind `thread` (a CWinThread's m_hThread), or
// STILL_ACTIVE while it runs.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

// The system's number for the calling thread (the same kind as m_nThreadID).
DWORD GetCurrentThreadId();
