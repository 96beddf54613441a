// The user-interface thread's event loop, as the rest of the platform uses it.
//
// On a thread with a loop (event_loop.h: a Qt application's, or the
// platform's own), events are the loop's: timers, watched descriptors,
// widgets, and the work that other threads send to this thread
// (thread_queue.h). On a thread without one (the engine's tests), only that
// work is run.
#pragma once

#include <functional>

namespace platform {

// Runs the events that are ready, waiting up to `maxWaitMs` for the first one.
void ProcessEvents(int maxWaitMs);

// Runs events until `done()` holds or `timeoutMs` has passed (negative: no
// limit). Returns done(). This is how a blocking call keeps the thread's
// messages flowing while it waits.
bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs = -1);

// Hooks the calling thread's task queue into its loop, when it has one (with
// Qt: an application object on this thread; the platform's own loop hooks
// it from its start). Safe to call often; the windows and sockets call it.
// Defined by the loop linked (event_loop_qt.cpp, event_loop_native.cpp).
void AttachToEventLoop();

}  // namespace platform
