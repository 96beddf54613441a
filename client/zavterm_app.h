// CZavtermApp: the application object of Zavterm. Its start-up is the shell's
// (CShellApp): the socket layer, then CZavtermDlg as the modal main window.
#pragma once

#include "client/zavterm_dlg.h"
#include "shell/shell_app.h"

class CZavtermApp : public CShellApp<CZavtermDlg> {
    DECLARE_MESSAGE_MAP()
};

extern CZavtermApp theApp;
