// CZavhostApp: the application object of Zavhost. With a window its start-up
// is the shell's (CShellApp): the command line (server/zavhost_options.h), the
// socket layer, then CZavhostDlg as the modal main window, told to start its
// network service at once when --listen asks for it.
//
// With --headless the program has no display and runs its bridges (one per
// --listen group, or one per line of the --config file) in a CBridgeSet, the
// main window that a stop signal closes. SIGHUP reads the --config file again
// and applies it; a file that does not read or parse then changes nothing (its
// error is one line on standard error). When no bridge can start, the program
// ends with exit status 1 (a service manager may start it again); every other
// end is 0.
#pragma once

#include "server/bridge_set.h"
#include "server/zavhost_dlg.h"
#include "server/zavhost_options.h"
#include "shell/shell_app.h"

class CZavhostApp : public CShellApp<CZavhostDlg> {
public:
    BOOL ReadCommandLine(int argc, char** argv, int& exitCode) override;
    BOOL InitInstance() override;
    int ExitInstance() override;

protected:
    CCommandLineOptions& CommandLineOptions() override { return m_options; }
    void PrepareMainDlg(CZavhostDlg& dlg) override;

    DECLARE_MESSAGE_MAP()

private:
    // The headless program: runs the bridges until a stop signal.
    void RunBridges();
    // SIGHUP: the --config file again.
    void ReloadBridges(CBridgeSet& bridges);

    CZavhostOptions m_options;
};

extern CZavhostApp theApp;
