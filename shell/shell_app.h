// CShellApp: the application object of a dialog program, written once for both.
//
// InitInstance is the program's whole start-up, as a script:
//  1. start the socket layer; if it cannot start, show "Windows 通信端口初始化失败。"
//     (string IDS_SOCKETS_INIT_FAILED, OK only, no icon) and end: no window;
//  2. control container and 3D controls (kept for the framework; they do nothing);
//  3. the main dialog TMainDlg, a local object, becomes the main window and runs
//     modally: its loop is the program's main loop;
//  4. OK or cancel alike: the dialog is destroyed and InitInstance returns FALSE,
//     so the framework ends the program.
// The main-window pointer is cleared before the dialog object goes away, so
// nothing that outlives the dialog (a socket still open) finds a dead window.
// Before all that, the command line (shell/command_line.h): --help and
// --version, and the options the program adds (CommandLineOptions); the
// program may hand them to its main dialog (PrepareMainDlg).
#pragma once

#include "platform/net/sockets.h"
#include "platform/ui/afx.h"
#include "shell/command_line.h"
#include "shell/shell_resource.h"

// Step 1 of start-up: TRUE when the socket layer runs; otherwise shows the box and returns FALSE.
BOOL ShellStartSocketLayer();

// Reads the command line for the running program; FALSE, with `exitCode`, ends it.
BOOL ShellReadCommandLine(int argc, char** argv, CCommandLineOptions& options, int& exitCode);

template <class TMainDlg>
class CShellApp : public CWinApp {
public:
    BOOL ReadCommandLine(int argc, char** argv, int& exitCode) override {
        return ShellReadCommandLine(argc, argv, CommandLineOptions(), exitCode);
    }

    BOOL InitInstance() override {
        if (!ShellStartSocketLayer()) return FALSE;

        AfxEnableControlContainer(nullptr);
        Enable3dControls();

        {
            TMainDlg dlg;
            m_pMainWnd = &dlg;
            PrepareMainDlg(dlg);
            m_nMainDlgResult = dlg.DoModal();
            m_pMainWnd = nullptr;
        }
        return FALSE;
    }

protected:
    // The options the program takes beyond --help and --version: none here.
    virtual CCommandLineOptions& CommandLineOptions() {
        static CCommandLineOptions none;
        return none;
    }
    // The main dialog, made and about to run.
    virtual void PrepareMainDlg(TMainDlg& /*dlg*/) {}

    INT_PTR m_nMainDlgResult = 0;  // what the main dialog's DoModal returned
};
