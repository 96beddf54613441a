#include "platform/core/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "platform/core/event_loop.h"

namespace platform {
namespace {

// One kind of request on its way from a signal handler to the loop.
struct SignalPipe {
    int fds[2] = {-1, -1};
    std::function<void()> handler;
    DescriptorWatch* watch = nullptr;  // lives as long as the program
};

SignalPipe g_stop;
SignalPipe g_reload;

void WriteRequest(int fd) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request: nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t ignored = write(fd, &byte, 1);
    errno = saved;
}

void OnStopSignal(int) { WriteRequest(g_stop.fds[1]); }
void OnReloadSignal(int) { WriteRequest(g_reload.fds[1]); }

void TakeRequests(SignalPipe& pipe) {
    char bytes[64];
    bool any = false;
    while (read(pipe.fds[0], bytes, sizeof bytes) > 0) any = true;
    if (!any || !pipe.handler) return;
    // A copy: the handler may replace itself.
    const std::function<void()> handler = pipe.handler;
    handler();
}

bool Watch(SignalPipe& pipe, std::function<void()> handler, void (*onSignal)(int), std::initializer_list<int> signals) {
    if (!StartLoopOnThisThread()) return false;
    pipe.handler = std::move(handler);
    if (pipe.watch) return true;
    if (pipe2(pipe.fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;

    pipe.watch = new DescriptorWatch(pipe.fds[0], DescriptorWatch::Direction::Read, [&pipe] { TakeRequests(pipe); });
    pipe.watch->SetEnabled(true);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : signals)
        if (sigaction(signal, &action, nullptr) != 0) return false;
    return true;
}

}  // namespace

bool WatchStopSignals(std::function<void()> onStop) {
    return Watch(g_stop, std::move(onStop), &OnStopSignal, {SIGTERM, SIGINT});
}

bool WatchReloadSignal(std::function<void()> onReload) {
    return Watch(g_reload, std::move(onReload), &OnReloadSignal, {SIGHUP});
}

}  // namespace platform
