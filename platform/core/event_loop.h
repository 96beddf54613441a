// The user-interface thread's event loop: descriptors watched, timers, work
// run on the loop's next turn, and the loop's run and quit.
//
// Two loops stand behind these names, one per program build:
//  - Qt's (event_loop_qt.cpp, library zl_platform_loop_qt): a Qt application
//    object owns the loop; what is watched here lives beside the widgets.
//    Every program with a window, and the tests, use it.
//  - the platform's own (event_loop_native.cpp, zl_platform_loop_native), on
//    epoll, with deadlines kept in a heap: no Qt at all, for a program without
//    a display that must cost no more than a plain C service.
// A program links exactly one of them (CMake: zl_platform_core or
// zl_platform_core_native, which bring the core with its loop).
//
// Promises, for both:
//  - Everything here belongs to the thread that runs the loop (the thread
//    that made the application, or called RunLoop); it is made, changed and
//    destroyed on that thread only, and its callbacks run there.
//  - A callback may destroy its own watch or timer, or any other.
//  - A watch is level-triggered: while enabled and its descriptor ready, the
//    callback comes again on every turn. A hang-up or an error on the
//    descriptor counts as ready in both directions. One enabled watch per
//    descriptor and direction; disable or destroy it before closing the
//    descriptor.
//  - A timer fires no earlier than its interval; a repeating one keeps its
//    rhythm from its start (a late firing does not shift the next ones).
//  - One turn: the work of CallSoon queued before the turn, then the
//    descriptors that are ready, then the timers that are due.
//  - The loop runs the tasks that other threads send or post to its thread
//    (thread_queue.h): the Qt loop once AttachToEventLoop has run (windows,
//    sockets, the application and ProcessLoopEvents call it), the platform's
//    own from its start.
//
// Where the platform's own loop runs: each thread may have one, started by
// StartLoopOnThisThread, or by the first RunLoop, ProcessLoopEvents, watch,
// timer or CallSoon on the thread. A program's entry calls
// StartLoopOnThisThread first, so that its windows and sockets find the loop.
// It sleeps in epoll_wait while nothing is due: no wake-up without a timer.
#pragma once

#include <functional>
#include <memory>

namespace platform {

// True when the calling thread runs (or may run) a loop: a Qt application
// object on this thread, or the platform's own loop started here.
bool LoopOnThisThread();

// Makes the calling thread the loop's: the platform's own loop starts here
// (false when the system refuses one); with Qt's loop nothing is made, and
// the answer is LoopOnThisThread().
bool StartLoopOnThisThread();

// Runs the loop on the calling thread until QuitLoop; returns QuitLoop's code.
int RunLoop();
// Ends RunLoop (after the handler that calls it returns), nested ones too.
// Does nothing while no RunLoop runs.
void QuitLoop(int code = 0);

// Runs one turn, waiting up to `maxWaitMs` (0 or less: no wait) for the
// first event.
void ProcessLoopEvents(int maxWaitMs);

// Runs `task` on the loop's next turn, after the handler running now, in the
// order of the calls.
void CallSoon(std::function<void()> task);

// A descriptor watched for reading or for writing. Made disabled.
class DescriptorWatch {
public:
    enum class Direction { Read, Write };

    DescriptorWatch(int fd, Direction direction, std::function<void()> onReady);
    ~DescriptorWatch();
    DescriptorWatch(const DescriptorWatch&) = delete;
    DescriptorWatch& operator=(const DescriptorWatch&) = delete;

    void SetEnabled(bool enabled);
    bool IsEnabled() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// A timer: single-shot or repeating. Made stopped.
class LoopTimer {
public:
    explicit LoopTimer(std::function<void()> onTimeout);
    ~LoopTimer();
    LoopTimer(const LoopTimer&) = delete;
    LoopTimer& operator=(const LoopTimer&) = delete;

    // (Re)starts the timer: it fires after `intervalMs`, then every
    // `intervalMs` unless `singleShot`.
    void Start(int intervalMs, bool singleShot = false);
    void Stop();
    bool IsActive() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
