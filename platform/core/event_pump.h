// The user-interface thread's event loop, as the rest of the platform uses it.
//
// With an application object (Qt) present, events are Qt's: timers, socket
// notifiers, widgets, and the work that other threads send to this thread
// (thread_queue.h). Without one (the engine's tests), only that work is run.
#pragma once

#include <functional>

namespace platform {

// Runs the events that are ready, waiting up to `maxWaitMs` for the first one.
void ProcessEvents(int maxWaitMs);

// Runs events until `done()` holds or `timeoutMs` has passed (negative: no
// limit). Returns done(). This is how a blocking call keeps the thread's
// messages flowing while it waits.
bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs = -1);

// Hooks the calling thread's task queue into the Qt event loop, when an
// application object exists. Safe to call often; the windows and sockets call it.
void AttachToEventLoop();

}  // namespace platform
