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
#pragma once

#include "platform/net/sockets.h"
#include "platform/ui/afx.h"
#include "shell/shell_resource.h"

// Step 1 of start-up: TRUE when the socket layer runs; otherwise shows the box and returns FALSE.
BOOL ShellStartSocketLayer();

template <class TMainDlg>
class CShellApp : public CWinApp {
public:
    BOOL InitInstance() override {
        if (!ShellStartSocketLayer()) return FALSE;

        AfxEnableControlContainer(nullptr);
        Enable3dControls();

        {
            TMainDlg dlg;
            m_pMainWnd = &dlg;
            dlg.DoModal();
            m_pMainWnd = nullptr;
        }
        return FALSE;
    }
};
