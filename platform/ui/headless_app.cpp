// The program's entry without a display (app.h): no window system at all;
// the dialogs run on the platform's loop (event_loop.h), message boxes are
// lines on standard error, and SIGTERM or SIGINT closes the main window.
#include <cstdio>
#include <string>

#include "platform/core/event_loop.h"
#include "platform/core/stop_signals.h"
#include "platform/core/thread_queue.h"
#include "platform/ui/app.h"
#include "platform/ui/app_internal.h"
#include "platform/ui/console_message_box.h"
#include "platform/ui/dialog.h"
#include "platform/ui/headless_dialog_window.h"
#include "platform/ui/inspect_internal.h"
#include "platform/ui/window_program.h"

namespace {

// A stop asked for before the main window existed, still to be delivered.
bool g_stopPending = false;

void CloseMainWindow(CWnd& main) {
    g_stopPending = false;
    main.SendMessage(WM_CLOSE, 0, 0);
}

// A stop signal closes the main window as its close box would; a signal that
// comes before the window exists closes it as soon as it does (DialogStarted).
void CloseMainWindowOnStop() {
    CWnd* main = AfxGetMainWnd();
    if (main && main->m_hWnd)
        CloseMainWindow(*main);
    else
        g_stopPending = true;
}

}  // namespace

namespace platform {

void DialogStarted(CDialog& dialog) {
    if (!g_stopPending || AfxGetMainWnd() != &dialog) return;
    // From the loop, once the window runs, as a close box pressed then.
    const HWND handle = dialog.m_hWnd;
    CallSoon([handle] {
        CWnd* main = AfxGetMainWnd();
        if (g_stopPending && main && main->m_hWnd == handle) CloseMainWindow(*main);
    });
}

MessageBoxSink InstallDialogMessageBoxSink() { return SetMessageBoxSink(&ShowConsoleMessageBox); }

}  // namespace platform

int AfxWinMain(int argc, char** argv) {
    const std::string name = platform::NameForProgram(argc > 0 ? argv[0] : nullptr);
    CWinApp* app = AfxGetApp();
    if (!app) {
        std::fprintf(stderr, "%s: the program has no application object.\n", name.c_str());
        return 1;
    }
    int exitCode = 0;
    if (!app->ReadCommandLine(argc, argv, exitCode)) return exitCode;
    // Built without a window system: a run with a window is the window build's.
    if (!app->m_bHeadless) {
        platform::RunWindowProgram(argv, name);
        return 1;
    }
    platform::MarkUiThread();
    // Before anything is made: windows, timers and sockets find the loop.
    platform::StartLoopOnThisThread();
    platform::NameApplication(*app, name);

    platform::MessageBoxSink previousSink;
    const bool ownSink = !platform::KeepsMessageBoxSinkAtEntry();
    if (ownSink) previousSink = platform::SetMessageBoxSink(&platform::ShowConsoleMessageBox);
    platform::WatchStopSignals(&CloseMainWindowOnStop);

    if (app->InitInstance()) platform::RunDialogLoop();
    exitCode = app->ExitInstance();
    if (ownSink) platform::SetMessageBoxSink(previousSink);
    return exitCode;
}
