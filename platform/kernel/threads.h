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
//  - A new thread starts with its creator's processor affinity.
//  - SetThreadAffinityMask keeps the calling thread (GetCurrentThread) on the
//    processors of `mask` (bit n = processor n, processors 0 to 63) and returns
//    the mask it had before; 0 (GetLastError says why) for any other thread, an
//    empty mask or processors that the process may not use.
// Not kept: thread handles other than GetCurrentThread's and exit codes (the procedure's result is
// dropped), AfxEndThread, creation flags (refused), priorities (accepted and ignored), stack
// size (ignored), security attributes (ignored), message loops of
// user-interface threads.
#pragma once

#include "platform/core/win_types.h"

constexpr int THREAD_PRIORITY_NORMAL = 0;
// Processors an affinity mask can name (bits of a DWORD_PTR).
constexpr DWORD MAXIMUM_PROCESSORS = 64;

class CWinThread {
public:
    CWinThread() = default;
    virtual ~CWinThread() = default;
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;
};

using AFX_THREADPROC = UINT (*)(LPVOID);

// The pseudo-handle that stands for the calling thread.
HANDLE GetCurrentThread();
// The processor the calling thread runs on now.
DWORD GetCurrentProcessorNumber();
DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask);

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL, UINT stackSize = 0,
                           DWORD createFlags = 0, void* security = nullptr);
