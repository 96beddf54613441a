// CZavhostApp: the application object of Zavhost. Its start-up is the shell's
// (CShellApp): the command line (server/zavhost_options.h), the socket layer,
// then CZavhostDlg as the modal main window, told to start its network
// service at once when --listen asks for it. With --headless the program runs
// without a display; a service that cannot start then ends it with exit
// status 1 (a service manager may start it again), every other end is 0.
#pragma once

#include "server/zavhost_dlg.h"
#include "server/zavhost_options.h"
#include "shell/shell_app.h"

class CZavhostApp : public CShellApp<CZavhostDlg> {
public:
    BOOL ReadCommandLine(int argc, char** argv, int& exitCode) override;
    int ExitInstance() override;

protected:
    CCommandLineOptions& CommandLineOptions() override { return m_options; }
    void PrepareMainDlg(CZavhostDlg& dlg) override;

    DECLARE_MESSAGE_MAP()

private:
    CZavhostOptions m_options;
};

extern CZavhostApp theApp;
