// Kernel objects behind HANDLEs, inside the kernel layer only.
//
// A HANDLE is the address of a live KernelObject registered here. Lookups hand
// out shared ownership, so an object stays valid for a call that found it even
// while another thread closes its handle. Every waitable state (events, ended
// threads, overlapped completions) changes under the one kernel lock and is
// announced on the one kernel condition variable; waits sleep on that.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/core/win_types.h"

namespace platform::kernel {

class KernelObject {
public:
    virtual ~KernelObject() = default;

    // Waitable objects answer these with the kernel lock held.
    virtual bool IsWaitable() const { return false; }
    virtual bool IsSignalled() const { return false; }
    // Called when a wait returns this object (auto-reset events reset here).
    virtual void Consume() {}

    // Called once by CloseHandle after the handle has been unregistered.
    virtual void OnClose() {}
};

using KernelObjectPtr = std::shared_ptr<KernelObject>;

// The lock over every waitable state, and its condition variable; whoever
// changes such a state under the lock calls NotifyKernelWaiters.
std::mutex& KernelLock();
void WaitForKernelChange(std::unique_lock<std::mutex>& lock);
// False when the deadline passed first.
bool WaitForKernelChangeUntil(std::unique_lock<std::mutex>& lock,
                              std::chrono::steady_clock::time_point deadline);
void NotifyKernelWaiters();

// With the kernel lock held: set or clear the event behind `handle` (an
// OVERLAPPED record's event); a null or unknown handle is ignored.
void SetEventLocked(HANDLE event);
void ResetEventLocked(HANDLE event);

HANDLE RegisterHandle(KernelObjectPtr object);
KernelObjectPtr LookupHandle(HANDLE handle);
// Removes the handle; returns its object (null for an unknown handle).
KernelObjectPtr UnregisterHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

}  // namespace platform::kernel
