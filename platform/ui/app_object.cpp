// The application object: its registration, its defaults and its name. The
// entry that runs it is the implementation's own (app.cpp, headless_app.cpp).
#include <mutex>
#include <string>

#include "platform/ui/app.h"
#include "platform/ui/app_internal.h"
#include "platform/ui/resources.h"

namespace {

// The one application object; constant-initialised, so safe before any constructor runs.
CWinApp* g_app = nullptr;

std::mutex g_nameLock;
std::string g_defaultName;  // the name given to an application constructed without one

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

namespace platform {

std::string NameForProgram(const char* argv0) {
    std::string name = ProgramName();
    if (!name.empty() || !argv0) return name;
    std::string file = argv0;
    if (const std::size_t slash = file.rfind('/'); slash != std::string::npos) file.erase(0, slash + 1);
    if (const std::size_t dot = file.rfind('.'); dot != std::string::npos) file.erase(dot);
    return file;
}

void NameApplication(CWinApp& app, const std::string& name) {
    if (app.m_pszAppName) return;
    std::lock_guard lock(g_nameLock);
    g_defaultName = name;
    app.m_pszAppName = g_defaultName.c_str();
}

}  // namespace platform
