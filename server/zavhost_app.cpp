#include "server/zavhost_app.h"

BEGIN_MESSAGE_MAP(CZavhostApp, CShellApp<CZavhostDlg>)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

BOOL CZavhostApp::ReadCommandLine(int argc, char** argv, int& exitCode) {
    if (!CShellApp::ReadCommandLine(argc, argv, exitCode)) return FALSE;
    m_bHeadless = m_options.m_bHeadless ? TRUE : FALSE;
    return TRUE;
}

void CZavhostApp::PrepareMainDlg(CZavhostDlg& dlg) {
    if (m_options.m_bLink) dlg.SetTelnetLink(m_options.m_linkConfig, CString(m_options.m_strLinkLine.c_str()));
    if (!m_options.m_bListen) return;
    dlg.ListenAtStart(m_options.m_nListenPort, CString(m_options.m_strBindAddress.c_str()), m_bHeadless);
}

int CZavhostApp::ExitInstance() {
    const int base = CShellApp::ExitInstance();
    return m_nMainDlgResult == IDABORT ? 1 : base;
}

// The one application object; the framework's entry runs it.
CZavhostApp theApp;
