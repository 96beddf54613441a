/*
 * Keeps a thread's work flowing during a blocking call: the condition is tested between short
 * waits, each given to the thread's loop or, without one, to a poll of its task queue's
 * descriptor.
 */
#include "platform/core/event_pump.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "platform/core/event_loop.h"
#include "platform/core/thread_queue.h"

namespace platform {
void ProcessEvents(int maxWaitMs) {
    if (LoopOnThisThread()) {
        ProcessLoopEvents(maxWaitMs);
        return;
    }
    // No loop on this thread: only the work sent or posted to it.
    pollfd p{WakeDescriptor(CurrentThreadQueue()), POLLIN, 0};
    poll(&p, 1, maxWaitMs < 0 ? 0 : maxWaitMs);
    // Cleared before the tasks run, so a wake that arrives during them still ends the next poll.
    ClearWake();
    RunAllTasks();
}

bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (!done()) {
        // Capped so that a condition changed without a wake is noticed: 250 ms with nothing
        // arriving becomes waits of about 100, 100 and 50.
        int wait = 100;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            if (left <= 0) return done();
            wait = static_cast<int>(std::min<long long>(left, 100));
        }
        ProcessEvents(wait);
    }
    return true;
}

}  // namespace platform
