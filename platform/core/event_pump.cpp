#include "platform/core/event_pump.h"

#include <poll.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <chrono>

#include "platform/core/thread_queue.h"

namespace platform {
namespace {

thread_local QPointer<QSocketNotifier> t_notifier;

bool QtLoopHere() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

void AttachToEventLoop() {
    if (t_notifier || !QtLoopHere()) return;
    const int fd = WakeDescriptor(CurrentThreadQueue());
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        ClearWake();
        RunAllTasks();
    });
    t_notifier = notifier;
    // Work that arrived before the hook existed.
    QTimer::singleShot(0, notifier, [] { RunAllTasks(); });
}

void ProcessEvents(int maxWaitMs) {
    if (QtLoopHere()) {
        AttachToEventLoop();
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(maxWaitMs < 0 ? 0 : maxWaitMs);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return;
    }
    pollfd p{WakeDescriptor(CurrentThreadQueue()), POLLIN, 0};
    poll(&p, 1, maxWaitMs < 0 ? 0 : maxWaitMs);
    ClearWake();
    RunAllTasks();
}

bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (!done()) {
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
