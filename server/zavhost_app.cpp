#include "server/zavhost_app.h"

BEGIN_MESSAGE_MAP(CZavhostApp, CShellApp<CZavhostDlg>)
    ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

// The one application object; the framework's entry runs it.
CZavhostApp theApp;
