// Kernel objects behind HANDLEs, inside the kernel layer only.
//
// A HANDLE is the address of a live KernelObject registered here. Lookups hand
// out shared ownership, so an object stays valid for a call that found it even
// while another thread closes its handle. Every waitable state (events,
// overlapped completions) changes under the one kernel lock and is announced
// on the one kernel condition variable; waits sleep on that.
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
bool WaitForKernelChangeUntil(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline);
void NotifyKernelWaiters();

// With the kernel lock held: set or clear the event behind `handle` (an
// OVERLAPPED record's event); a null or unknown handle is ignored.
void SetEventLocked(HANDLE event);
void ResetEventLocked(HANDLE event);

// A device whose input or output completes an operation that signals an
// event. A thread that waits for such an event may watch the device's
// descriptor itself and move what the device has or takes, instead of waiting
// for the device's I/O thread to do that and wake it: one thread hand-off less
// on each batch.
class PollSource {
public:
    virtual ~PollSource() = default;
    // With the kernel lock held: the descriptor to watch and in `events` what
    // for (POLLIN, POLLOUT), or -1 when there is nothing to watch now.
    // `wakeFd` is the polling thread's wake-up descriptor: the source writes to
    // it when the thread should look again (output began meanwhile). A
    // descriptor returned stays open until the matching EndPollLocked.
    virtual int BeginPollLocked(int wakeFd, short* events) = 0;
    virtual void EndPollLocked(int wakeFd) = 0;
    // Without the kernel lock, between the two calls above: moves what the
    // poll found (`revents`) between the device and its buffers, completing
    // operations.
    virtual void Pump(short revents) = 0;
};

// With the kernel lock held: names `source` as what completes the event behind
// `handle` (an empty pointer removes it); an unknown handle is ignored.
void SetEventSourceLocked(HANDLE event, std::weak_ptr<PollSource> source);

// The calling thread's wake-up descriptor for waits that poll (an eventfd,
// made on first use and closed when the thread ends); -1 if none could be made.
int ThreadPollWakeFd();

HANDLE RegisterHandle(KernelObjectPtr object);
KernelObjectPtr LookupHandle(HANDLE handle);
// Removes the handle; returns its object (null for an unknown handle).
KernelObjectPtr UnregisterHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

}  // namespace platform::kernel
