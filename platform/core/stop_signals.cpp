#include "platform/core/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>

namespace platform {
namespace {

int g_pipe[2] = {-1, -1};
std::function<void()> g_onStop;
QSocketNotifier* g_notifier = nullptr;  // owned by the application object

void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request: nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t ignored = write(g_pipe[1], &byte, 1);
    errno = saved;
}

void TakeRequests() {
    char bytes[64];
    bool any = false;
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) any = true;
    if (any && g_onStop) g_onStop();
}

}  // namespace

bool WatchStopSignals(std::function<void()> onStop) {
    auto* app = QCoreApplication::instance();
    if (!app) return false;
    g_onStop = std::move(onStop);
    if (g_notifier) return true;
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;

    g_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, app);
    QObject::connect(g_notifier, &QSocketNotifier::activated, g_notifier, [] { TakeRequests(); });

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace platform
