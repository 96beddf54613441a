#include "platform/ui/app.h"

#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/event_pump.h"
#include "platform/core/thread_queue.h"
#include "platform/ui/afx_message_box.h"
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
    if (!HaveDisplay()) {
        std::fprintf(stderr, "%s needs a graphical display: no DISPLAY or WAYLAND_DISPLAY is set.\n",
                     name.empty() ? "This program" : name.c_str());
        return 1;
    }
    CWinApp* app = AfxGetApp();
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
    if (ownSink) previousSink = platform::InstallDialogMessageBoxSink();

    if (app->InitInstance()) QApplication::exec();
    const int exitCode = app->ExitInstance();
    if (ownSink) platform::SetMessageBoxSink(previousSink);
    return exitCode;
}
