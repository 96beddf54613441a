#include "platform/ui/app.h"

#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include <QTimer>

#include "platform/core/event_pump.h"
#include "platform/core/stop_signals.h"
#include "platform/core/thread_queue.h"
#include "platform/ui/afx_message_box.h"
#include "platform/ui/console_message_box.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/inspect_internal.h"
#include "platform/ui/look.h"
#include "platform/ui/resources.h"

namespace {

// The one application object; constant-initialised, so safe before any constructor runs.
CWinApp* g_app = nullptr;

std::mutex g_nameLock;
std::string g_defaultName;  // the name given to an application constructed without one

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

std::string NameForProgram(const char* argv0) {
    std::string name = platform::ProgramName();
    if (name.empty() && argv0) name = QFileInfo(QString::fromLocal8Bit(argv0)).completeBaseName().toStdString();
    return name;
}

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR appName) : m_pszAppName(appName) { g_app = this; }

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::ReadCommandLine(int, char**, int&) { return TRUE; }

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

void CWinApp::OnHelp() {}

CWinApp* AfxGetApp() { return g_app; }

CWinThread* AfxGetThread() { return g_app; }

CWnd* AfxGetMainWnd() { return g_app ? g_app->GetMainWnd() : nullptr; }

LPCTSTR AfxGetAppName() {
    if (g_app && g_app->m_pszAppName) return g_app->m_pszAppName;
    std::lock_guard lock(g_nameLock);
    if (g_defaultName.empty()) g_defaultName = platform::ProgramName();
    return g_defaultName.c_str();
}

int AfxWinMain(int argc, char** argv) {
    const std::string name = NameForProgram(argc > 0 ? argv[0] : nullptr);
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

    if (!app->m_pszAppName) {
        std::lock_guard lock(g_nameLock);
        g_defaultName = name;
        app->m_pszAppName = g_defaultName.c_str();
    }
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
