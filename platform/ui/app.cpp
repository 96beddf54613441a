#include "platform/ui/app.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <QTimer>

#include "platform/core/event_pump.h"
#include "platform/core/stop_signals.h"
#include "platform/core/thread_queue.h"
#include "platform/ui/afx_message_box.h"
#include "platform/ui/app_internal.h"
#include "platform/ui/console_message_box.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/inspect_internal.h"
#include "platform/ui/look.h"
#include "platform/ui/resources.h"

namespace {

bool HaveDisplay() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return true;
    }
    return false;
}

// No display is used, even where one is set: Qt draws offscreen.
void UseNoDisplay() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
}

// A stop signal closes the main window as its close box would; a signal that
// comes before the window exists closes it as soon as it does.
void CloseMainWindowOnStop() {
    static bool requested = false;
    if (requested) return;
    requested = true;
    auto* retry = new QTimer(QCoreApplication::instance());
    auto tryClose = [retry] {
        CWnd* main = AfxGetMainWnd();
        if (!main || !main->m_hWnd) return;
        retry->stop();
        main->SendMessage(WM_CLOSE, 0, 0);
    };
    QObject::connect(retry, &QTimer::timeout, retry, tryClose);
    retry->start(50);
    tryClose();
}

}  // namespace

int AfxWinMain(int argc, char** argv) {
    const std::string name = platform::NameForProgram(argc > 0 ? argv[0] : nullptr);
    CWinApp* app = AfxGetApp();
    if (app) {
        int exitCode = 0;
        if (!app->ReadCommandLine(argc, argv, exitCode)) return exitCode;
    }
    const bool headless = app && app->m_bHeadless;
    if (headless) {
        UseNoDisplay();
    } else if (!HaveDisplay()) {
        std::fprintf(stderr, "%s needs a graphical display: no DISPLAY or WAYLAND_DISPLAY is set.\n",
                     name.empty() ? "This program" : name.c_str());
        return 1;
    }
    if (!app) {
        std::fprintf(stderr, "%s: the program has no application object.\n", name.c_str());
        return 1;
    }
    // Before the Qt application takes the arguments that name a style.
    const bool userChoseStyle = platform::UserChoseStyle(argc, argv);
    std::unique_ptr<QApplication> qtApp;
    if (!QCoreApplication::instance()) {
        // Qt's own event dispatcher: lighter per wake-up than GLib's, which
        // matters for the bridge's serial-to-network hand-offs. The user's
        // explicit choice is kept.
        if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
        qtApp = std::make_unique<QApplication>(argc, argv);
    }
    QApplication::setQuitOnLastWindowClosed(false);
    platform::MarkUiThread();
    platform::AttachToEventLoop();

    platform::NameApplication(*app, name);
    QCoreApplication::setApplicationName(QString::fromUtf8(app->m_pszAppName));
    platform::ApplyProgramLook(userChoseStyle);
    platform::MessageBoxSink previousSink;
    const bool ownSink = !platform::KeepsMessageBoxSinkAtEntry();
    if (ownSink) {
        previousSink = headless ? platform::SetMessageBoxSink(&platform::ShowConsoleMessageBox)
                                : platform::InstallDialogMessageBoxSink();
    }
    if (headless) platform::WatchStopSignals(&CloseMainWindowOnStop);

    if (app->InitInstance()) QApplication::exec();
    const int exitCode = app->ExitInstance();
    if (ownSink) platform::SetMessageBoxSink(previousSink);
    return exitCode;
}
