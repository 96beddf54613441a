/*
 * Holds the process-wide state behind handles: a lock with one condition variable for waitable
 * states, and a table of shared objects under a separate lock. Registering stores a reference,
 * lookup hands out a further one, and unregistering moves the stored one to the caller, so an
 * object dies with its last holder.
 */
#include "platform/kernel/kernel_object.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <unordered_map>

namespace platform::kernel {
namespace {

// Both live for the whole process (never destroyed), so that threads still
// running while the process exits find them intact.
struct Kernel {
    std::mutex lock;
    std::condition_variable changed;
};

struct Registry {
    std::mutex lock;
    std::unordered_map<HANDLE, KernelObjectPtr> objects;
};

Kernel& TheKernel() {
    static Kernel* kernel = new Kernel;
    return *kernel;
}

Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

std::mutex& KernelLock() { return TheKernel().lock; }

// The caller passes KernelLock already held; it is released during the sleep and held again on
// return. Wake-ups can be spurious or meant for others, so the awaited state must be tested again.
void WaitForKernelChange(std::unique_lock<std::mutex>& lock) { TheKernel().changed.wait(lock); }

bool WaitForKernelChangeUntil(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline) {
    return TheKernel().changed.wait_until(lock, deadline) == std::cv_status::no_timeout;
}

// Waiters for different objects share the variable, so waking just one could pick a thread whose
// state has not changed.
void NotifyKernelWaiters() { TheKernel().changed.notify_all(); }

int ThreadPollWakeFd() {
    struct WakeFd {
        int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        ~WakeFd() {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    };
    thread_local WakeFd wake;
    return wake.fd;
}

HANDLE RegisterHandle(KernelObjectPtr object) {
    // Read before the move below empties the pointer.
    HANDLE handle = object.get();
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    registry.objects.emplace(handle, std::move(object));
    return handle;
}

KernelObjectPtr LookupHandle(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    auto found = registry.objects.find(handle);
    return found == registry.objects.end() ? nullptr : found->second;
}

KernelObjectPtr UnregisterHandle(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    auto found = registry.objects.find(handle);
    if (found == registry.objects.end()) {
        return nullptr;
    }
    // Moved out before the erase, so the object is not destroyed while the registry lock is held.
    KernelObjectPtr object = std::move(found->second);
    registry.objects.erase(found);
    return object;
}

}  // namespace platform::kernel
