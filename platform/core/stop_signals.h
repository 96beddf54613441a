// SIGTERM and SIGINT as a request to end, delivered on the user-interface
// thread's event loop.
//
// The signal handler only writes one byte to a pipe (the one thing a handler
// may safely do); the loop watches the pipe's other end and runs the handler
// given here, on the thread that called WatchStopSignals, as ordinary work.
// Signals that come before the loop runs wait in the pipe.
#pragma once

#include <functional>

namespace platform {

// From now on SIGTERM and SIGINT run `onStop` on the calling thread's event
// loop (a Qt application must exist) instead of ending the process. Calling
// it again replaces the handler. False when the pipe or the handlers could
// not be set up (the signals then keep their default action).
bool WatchStopSignals(std::function<void()> onStop);

}  // namespace platform
