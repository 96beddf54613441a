#include "platform/kernel/threads.h"

#include <system_error>
#include <thread>

#include "platform/core/last_error.h"

namespace {

void RunThread(CWinThread* thread, AFX_THREADPROC proc, LPVOID param) {
    proc(param);
    delete thread;
}

}  // namespace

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
        delete thread;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return thread;
}
