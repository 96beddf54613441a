// Signals as requests, delivered on the user-interface thread's event loop:
// SIGTERM and SIGINT ask the program to end, SIGHUP to read its configuration
// again.
//
// A signal handler only writes one byte to a pipe (the one thing a handler
// may safely do); the loop watches the pipe's other end and runs the handler
// given here, on the thread that registered it, as ordinary work. Each kind
// of request has a pipe of its own, so a burst of one never crowds out the
// other. Signals that come before the loop runs wait in the pipe; several
// that come between two turns of the loop run the handler once.
#pragma once

#include <functional>

namespace platform {

// From now on SIGTERM and SIGINT run `onStop` on the calling thread's event
// loop (event_loop.h: a Qt application on this thread, or the platform's own
// loop, which this starts) instead of ending the process. Calling it again
// replaces the handler. False when there is no loop, or when the pipe or the
// handlers could not be set up (the signals then keep their default action).
bool WatchStopSignals(std::function<void()> onStop);

// The same for SIGHUP, which then runs `onReload` instead of ending the process.
bool WatchReloadSignal(std::function<void()> onReload);

}  // namespace platform
