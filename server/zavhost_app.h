// CZavhostApp: the application object of Zavhost. Its start-up is the shell's
// (CShellApp): the socket layer, then CZavhostDlg as the modal main window.
#pragma once

#include "server/zavhost_dlg.h"
#include "shell/shell_app.h"

class CZavhostApp : public CShellApp<CZavhostDlg> {
    DECLARE_MESSAGE_MAP()
};

extern CZavhostApp theApp;
