#include "platform/kernel/sync.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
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
    void Set() {
        m_signalled = true;
        // Threads polling (see WaitByPolling) sleep on their own descriptors;
        // a thread setting the event itself is awake and looks again anyway.
        const std::uint64_t one = 1;
        const int own = m_pollWaiters.empty() ? -1 : ThreadPollWakeFd();
        for (const int fd : m_pollWaiters) {
            if (fd != own) {
                [[maybe_unused]] const ssize_t ignored = ::write(fd, &one, sizeof one);
            }
        }
    }
    void Reset() { m_signalled = false; }
    void SetSource(std::weak_ptr<PollSource> source) { m_source = std::move(source); }
    std::shared_ptr<PollSource> Source() const { return m_source.lock(); }
    void AddPollWaiter(int fd) { m_pollWaiters.push_back(fd); }
    void RemovePollWaiter(int fd) {
        const auto found = std::find(m_pollWaiters.begin(), m_pollWaiters.end(), fd);
        if (found != m_pollWaiters.end()) {
            m_pollWaiters.erase(found);
        }
    }

private:
    const bool m_manualReset;
    bool m_signalled;
    std::weak_ptr<PollSource> m_source;  // what completes the operation signalling this event
    std::vector<int> m_pollWaiters;      // wake-up descriptors of the threads polling for this event
};

std::shared_ptr<Event> FindEvent(HANDLE handle) {
    auto event = LookupHandleAs<Event>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return event;
}

// The wait of WaitForMultipleObjects when all its objects are events and a
// device would complete one of them: the thread polls that device's descriptor
// and its own wake-up descriptor, which SetEvent writes to. False, without
// waiting, when there is no such device. `timeoutMs` < 0: no time limit.
bool WaitByPolling(std::unique_lock<std::mutex>& lock, const std::vector<KernelObjectPtr>& objects, int timeoutMs) {
    const int wakeFd = ThreadPollWakeFd();
    if (wakeFd < 0) {
        return false;
    }
    std::vector<Event*> events;
    for (const auto& object : objects) {
        auto* event = dynamic_cast<Event*>(object.get());
        if (event == nullptr) {
            return false;  // only events are polled for
        }
        events.push_back(event);
    }
    std::vector<std::shared_ptr<PollSource>> sources;
    std::vector<pollfd> fds{pollfd{wakeFd, POLLIN, 0}};
    for (Event* event : events) {
        // A source refused here is let go at once, still under the lock: it is
        // then not closing, so its handle's owner still holds it.
        // One device may complete several of the events (its event wait and a write).
        auto source = event->Source();
        if (source && std::find(sources.begin(), sources.end(), source) == sources.end()) {
            short wanted = 0;
            const int fd = source->BeginPollLocked(wakeFd, &wanted);
            if (fd >= 0) {
                sources.push_back(std::move(source));
                fds.push_back(pollfd{fd, wanted, 0});
            }
        }
    }
    if (sources.empty()) {
        return false;
    }
    for (Event* event : events) {
        event->AddPollWaiter(wakeFd);
    }
    lock.unlock();
    ::poll(fds.data(), fds.size(), timeoutMs);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const short revents = fds[i + 1].revents;
        if (revents != 0) {
            sources[i]->Pump(revents);
        }
    }
    // The states are looked at again under the lock, so a wake-up read away
    // here is never missed.
    if ((fds[0].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t ignored = ::read(wakeFd, &count, sizeof count);
    }
    lock.lock();
    for (Event* event : events) {
        event->RemovePollWaiter(wakeFd);
    }
    for (const auto& source : sources) {
        source->EndPollLocked(wakeFd);
    }
    // The last hold on a closed device may be ours; its end takes the lock.
    lock.unlock();
    sources.clear();
    lock.lock();
    return true;
}

}  // namespace

void SetEventSourceLocked(HANDLE handle, std::weak_ptr<PollSource> source) {
    if (auto event = LookupHandleAs<Event>(handle)) {
        event->SetSource(std::move(source));
    }
}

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
        int pollTimeout = -1;
        if (milliseconds != INFINITE) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollTimeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
        }
        if (WaitByPolling(lock, objects, pollTimeout)) {
            if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline) {
                milliseconds = 0;  // one last look at the states, then time out
            }
            continue;
        }
        if (milliseconds == INFINITE) {
            WaitForKernelChange(lock);
        } else if (!WaitForKernelChangeUntil(lock, deadline) && std::chrono::steady_clock::now() >= deadline) {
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
