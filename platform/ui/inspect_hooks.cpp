// The hooks of inspect.h that need no window system: the callbacks run when
// a dialog is shown, the draw observer, and the entry's message-box sink.
#include <atomic>
#include <deque>
#include <mutex>

#include "platform/ui/inspect.h"
#include "platform/ui/inspect_internal.h"

namespace platform {
namespace {

std::mutex g_lock;
std::deque<std::function<void(CDialog&)>> g_shownCallbacks;
DrawIconObserver g_drawObserver;
std::atomic<bool> g_keepSink{false};

}  // namespace

void OnNextDialogShown(std::function<void(CDialog&)> callback) {
    std::lock_guard lock(g_lock);
    g_shownCallbacks.push_back(std::move(callback));
}

void RunDialogShownCallback(CDialog& dialog) {
    std::function<void(CDialog&)> callback;
    {
        std::lock_guard lock(g_lock);
        if (g_shownCallbacks.empty()) return;
        callback = std::move(g_shownCallbacks.front());
        g_shownCallbacks.pop_front();
    }
    callback(dialog);
}

DrawIconObserver SetDrawIconObserver(DrawIconObserver observer) {
    std::lock_guard lock(g_lock);
    DrawIconObserver previous = std::move(g_drawObserver);
    g_drawObserver = std::move(observer);
    return previous;
}

void NotifyDrawIcon(HWND window, int x, int y, HICON icon) {
    DrawIconObserver observer;
    {
        std::lock_guard lock(g_lock);
        observer = g_drawObserver;
    }
    if (observer) observer(DrawIconCall{window, x, y, icon});
}

void KeepMessageBoxSinkAtEntry(bool keep) { g_keepSink = keep; }

bool KeepsMessageBoxSinkAtEntry() { return g_keepSink; }

}  // namespace platform
