#include "platform/kernel/sync.h"

#include <chrono>
#include <thread>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/kernel/kernel_object.h"

namespace platform::kernel {
namespace {

class Event final : public KernelObject {
public:
    Event(bool manualReset, bool signalled) : m_manualReset(manualReset), m_signalled(signalled) {}

    bool IsWaitable() const override { return true; }
    bool IsSignalled() const override { return m_signalled; }
    void Consume() override {
        if (!m_manualReset) {
            m_signalled = false;
        }
    }
    // With the kernel lock held.
    void Set() { m_signalled = true; }
    void Reset() { m_signalled = false; }

private:
    const bool m_manualReset;
    bool m_signalled;
};

std::shared_ptr<Event> FindEvent(HANDLE handle) {
    auto event = LookupHandleAs<Event>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return event;
}

}  // namespace

void SetEventLocked(HANDLE handle) {
    if (auto event = LookupHandleAs<Event>(handle)) {
        event->Set();
        NotifyKernelWaiters();
    }
}

void ResetEventLocked(HANDLE handle) {
    if (auto event = LookupHandleAs<Event>(handle)) {
        event->Reset();
    }
}

}  // namespace platform::kernel

using namespace platform::kernel;

HANDLE CreateEventA(void* /*security*/, BOOL manualReset, BOOL initialState, LPCSTR name) {
    if (name != nullptr && name[0] != '\0') {
        // Named events would be shared between processes; nothing here needs them.
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return RegisterHandle(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE handle) {
    auto event = FindEvent(handle);
    if (!event) {
        return FALSE;
    }
    {
        std::lock_guard guard(KernelLock());
        event->Set();
    }
    NotifyKernelWaiters();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
    auto event = FindEvent(handle);
    if (!event) {
        return FALSE;
    }
    std::lock_guard guard(KernelLock());
    event->Reset();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<KernelObjectPtr> objects;
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        KernelObjectPtr object = LookupHandle(handles[i]);
        if (!object || !object->IsWaitable()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock lock(KernelLock());
    for (;;) {
        if (waitAll) {
            bool all = true;
            for (const auto& object : objects) {
                all = all && object->IsSignalled();
            }
            if (all) {
                for (const auto& object : objects) {
                    object->Consume();
                }
                return WAIT_OBJECT_0;
            }
        } else {
            for (DWORD i = 0; i < count; ++i) {
                if (objects[i]->IsSignalled()) {
                    objects[i]->Consume();
                    return WAIT_OBJECT_0 + i;
                }
            }
        }
        if (milliseconds == 0) {
            return WAIT_TIMEOUT;
        }
        if (milliseconds == INFINITE) {
            WaitForKernelChange(lock);
        } else if (!WaitForKernelChangeUntil(lock, deadline) &&
                   std::chrono::steady_clock::now() >= deadline) {
            milliseconds = 0;  // one last look at the states, then time out
        }
    }
}

BOOL CloseHandle(HANDLE handle) {
    KernelObjectPtr object = UnregisterHandle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->OnClose();
    return TRUE;
}

void InitializeCriticalSection(CRITICAL_SECTION* /*section*/) {
    // The lock is a member of the structure and ready since its construction.
}

void EnterCriticalSection(CRITICAL_SECTION* section) { section->lock.lock(); }

void LeaveCriticalSection(CRITICAL_SECTION* section) { section->lock.unlock(); }

void DeleteCriticalSection(CRITICAL_SECTION* /*section*/) {
    // Nothing to free: the lock ends with the structure.
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}
