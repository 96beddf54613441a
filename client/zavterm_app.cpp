#include "client/zavterm_app.h"

BEGIN_MESSAGE_MAP(CZavtermApp, CShellApp<CZavtermDlg>)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

// The one application object; the framework's entry runs it.
CZavtermApp theApp;
