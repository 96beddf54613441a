/*
 * Hands each message box to the current sink, directly or, from a thread other than the
 * user-interface one, as a posted task.
 */
#include "platform/core/message_box.h"

#include <cstdio>
#include <mutex>

#include "platform/core/thread_queue.h"

namespace platform {
namespace {

int StderrBox(const MessageBoxRequest& box) {
    std::fprintf(stderr, "[%s] %s\n", box.caption.c_str(), box.text.c_str());
    return IDOK;
}

std::mutex g_sinkLock;
MessageBoxSink g_sink = StderrBox;

// Returns a copy, so the sink runs with the lock released and may itself replace the sink.
MessageBoxSink CurrentSink() {
    std::lock_guard lock(g_sinkLock);
    return g_sink;
}

}  // namespace

MessageBoxSink SetMessageBoxSink(MessageBoxSink sink) {
    std::lock_guard lock(g_sinkLock);
    MessageBoxSink previous = std::move(g_sink);
    // An empty sink restores the stderr one, so g_sink stays callable.
    g_sink = sink ? std::move(sink) : MessageBoxSink(StderrBox);
    return previous;
}

}  // namespace platform

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    platform::MessageBoxRequest box{owner, text ? text : "", caption ? caption : "Error", type};
    auto ui = platform::UiThreadQueue();
    if (ui && !platform::OnUiThread()) {
        // The task owns copies of the strings and looks up the sink when it runs.
        platform::PostToThread(ui, [box] { platform::CurrentSink()(box); });
        return IDOK;
    }
    return platform::CurrentSink()(box);
}
