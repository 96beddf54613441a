/*
 * Chooses between the windowed and the headless run and turns the outcome into the exit status.
 * With a window, InitInstance leaves start-up to the shell and PrepareMainDlg passes the options
 * to the dialog. Headless, RunBridges does the whole run inside InitInstance. Both report failure
 * through m_nMainDlgResult, which ExitInstance reads.
 */
#include "server/zavhost_app.h"

#include <string>
#include <vector>

#include "platform/core/event_loop.h"
#include "platform/core/stop_signals.h"

BEGIN_MESSAGE_MAP(CZavhostApp, CShellApp<CZavhostDlg>)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

BOOL CZavhostApp::ReadCommandLine(int argc, char** argv, int& exitCode) {
    if (!CShellApp::ReadCommandLine(argc, argv, exitCode)) return FALSE;
    m_bHeadless = m_options.m_bHeadless ? TRUE : FALSE;
    return TRUE;
}

BOOL CZavhostApp::InitInstance() {
    if (!m_bHeadless) return CShellApp::InitInstance();
    if (ShellStartSocketLayer()) RunBridges();
    // FALSE even after a good run: the loop has already run inside RunBridges, so the framework
    // must not enter its own.
    return FALSE;
}

void CZavhostApp::RunBridges() {
    CBridgeSet bridges;
    m_pMainWnd = &bridges;
    platform::WatchReloadSignal([this, &bridges] { ReloadBridges(bridges); });
    bridges.Apply(m_options.m_bridges);
    if (bridges.Count() > 0) {
        platform::RunLoop();
    } else {
        m_nMainDlgResult = IDABORT;
    }
    // The handler refers to the local `bridges`, so it is removed before that set is stopped and
    // destroyed.
    platform::WatchReloadSignal(nullptr);
    bridges.StopAll();
    m_pMainWnd = nullptr;
}

void CZavhostApp::ReloadBridges(CBridgeSet& bridges) {
    if (m_options.m_strConfigPath.empty()) {
        AfxMessageBox("SIGHUP: no --config file to read again; the bridges stay as they are", MB_OK);
        return;
    }
    std::vector<CBridgeConfig> wanted;
    std::string error;
    // Reads into locals, so a failure halfway leaves the running set alone.
    if (!LoadBridgeConfigFile(m_options.m_strConfigPath, wanted, error)) {
        AfxMessageBox((error + " (the bridges stay as they are)").c_str(), MB_OK);
        return;
    }
    bridges.ApplySoon(wanted);
}

void CZavhostApp::PrepareMainDlg(CZavhostDlg& dlg) {
    if (m_options.m_bLink) dlg.SetTelnetLink(m_options.m_linkConfig, CString(m_options.m_strLinkLine.c_str()));
    if (!m_options.m_bListen) return;
    dlg.ListenAtStart(m_options.m_nListenPort, CString(m_options.m_strBindAddress.c_str()), m_bHeadless);
}

int CZavhostApp::ExitInstance() {
    // The base clean-up runs first in either case; IDABORT only replaces its result.
    const int base = CShellApp::ExitInstance();
    return m_nMainDlgResult == IDABORT ? 1 : base;
}

// The one application object; the framework's entry runs it.
CZavhostApp theApp;
