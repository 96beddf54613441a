/*
 * Starts detached worker threads and lets the calling thread read its processor and change its
 * affinity. AfxBeginThread allocates the thread object and hands it to RunThread, which deletes it
 * after the procedure returns, so nobody joins or frees it. The affinity call accepts just the
 * pseudo-handle from GetCurrentThread and sets an error code when it refuses.
 */
#include "platform/kernel/threads.h"

#include <sched.h>

#include <cstdint>
#include <system_error>
#include <thread>

#include "platform/core/last_error.h"

namespace {

// What GetCurrentThread returns, as on the original: (HANDLE)-2.
HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

void RunThread(CWinThread* thread, AFX_THREADPROC proc, LPVOID param) {
    proc(param);
    delete thread;
}

}  // namespace

HANDLE GetCurrentThread() { return kCurrentThread; }

DWORD GetCurrentProcessorNumber() {
    const int processor = sched_getcpu();
    return processor < 0 ? 0 : static_cast<DWORD>(processor);
}

DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask) {
    if (thread != kCurrentThread || mask == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    cpu_set_t before;
    CPU_ZERO(&before);
    if (sched_getaffinity(0, sizeof before, &before) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    cpu_set_t wanted;
    CPU_ZERO(&wanted);
    DWORD_PTR previous = 0;
    for (int n = 0; n < static_cast<int>(MAXIMUM_PROCESSORS); ++n) {
        // With mask 5, bits 0 and 2 put processors 0 and 2 into the wanted set; the same pass
        // turns the old set into the mask to return.
        if ((mask >> n) & 1U) CPU_SET(n, &wanted);
        if (CPU_ISSET(n, &before)) previous |= DWORD_PTR{1} << n;
    }
    // sched_setaffinity(0, ...) is the calling thread's own.
    if (sched_setaffinity(0, sizeof wanted, &wanted) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return previous;
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int /*priority*/, UINT /*stackSize*/, DWORD createFlags,
                           void* /*security*/) {
    if (proc == nullptr || createFlags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* thread = new CWinThread;
    try {
        std::thread(RunThread, thread, proc, param).detach();
    } catch (const std::system_error&) {
        // No thread was started, so RunThread will not delete the object and it is freed here.
        delete thread;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return thread;
}
