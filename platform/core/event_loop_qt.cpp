// The event loop on Qt's: the application object's loop, QSocketNotifier
// for watches, precise QTimers for timers, posted calls for CallSoon.
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include "platform/core/event_loop.h"
#include "platform/core/event_pump.h"
#include "platform/core/thread_queue.h"

namespace platform {
namespace {

// The notifier of the thread's task queue; it belongs to the application
// object, so a later application hooks the queue again.
thread_local QPointer<QSocketNotifier> t_queueNotifier;

}  // namespace

bool LoopOnThisThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool StartLoopOnThisThread() { return LoopOnThisThread(); }

void AttachToEventLoop() {
    if (t_queueNotifier || !LoopOnThisThread()) return;
    const int fd = WakeDescriptor(CurrentThreadQueue());
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        ClearWake();
        RunAllTasks();
    });
    t_queueNotifier = notifier;
    // Work that arrived before the hook existed.
    QTimer::singleShot(0, notifier, [] { RunAllTasks(); });
}

int RunLoop() {
    AttachToEventLoop();
    return QCoreApplication::exec();
}

void QuitLoop(int code) { QCoreApplication::exit(code); }

void ProcessLoopEvents(int maxWaitMs) {
    AttachToEventLoop();
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(maxWaitMs < 0 ? 0 : maxWaitMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void CallSoon(std::function<void()> task) {
    QTimer::singleShot(0, QCoreApplication::instance(), [task = std::move(task)] { task(); });
}

struct DescriptorWatch::Impl {
    Impl(int fd, QSocketNotifier::Type type) : notifier(fd, type) {}
    QSocketNotifier notifier;
};

DescriptorWatch::DescriptorWatch(int fd, Direction direction, std::function<void()> onReady)
    : m_impl(
          std::make_unique<Impl>(fd, direction == Direction::Read ? QSocketNotifier::Read : QSocketNotifier::Write)) {
    QSocketNotifier& notifier = m_impl->notifier;
    notifier.setEnabled(false);
    // The slot holds the callback, so it outlives a callback that destroys its watch.
    QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [onReady = std::move(onReady)] { onReady(); });
}

DescriptorWatch::~DescriptorWatch() = default;

void DescriptorWatch::SetEnabled(bool enabled) { m_impl->notifier.setEnabled(enabled); }
bool DescriptorWatch::IsEnabled() const { return m_impl->notifier.isEnabled(); }

struct LoopTimer::Impl {
    QTimer timer;
};

LoopTimer::LoopTimer(std::function<void()> onTimeout) : m_impl(std::make_unique<Impl>()) {
    QTimer& timer = m_impl->timer;
    // The window's timers are precise too: a lamp or a poll is not moved to
    // share a wake-up.
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &timer, [onTimeout = std::move(onTimeout)] { onTimeout(); });
}

LoopTimer::~LoopTimer() = default;

void LoopTimer::Start(int intervalMs, bool singleShot) {
    m_impl->timer.setSingleShot(singleShot);
    m_impl->timer.start(intervalMs < 0 ? 0 : intervalMs);
}

void LoopTimer::Stop() { m_impl->timer.stop(); }
bool LoopTimer::IsActive() const { return m_impl->timer.isActive(); }

}  // namespace platform
