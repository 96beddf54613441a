// zavhost_driver PORT: the real Zavhost main window, run for the end-to-end
// tests in a process of its own, with its network service started on PORT as
// if the operator had typed the port and pressed "启动网络服务".
//
// Prints "listening" on standard output once the service runs ("failed"
// otherwise, then ends), then a line for each change of the serial port's
// state ("port: open", "port: closed") and for each message box the window
// shows ("box: TEXT"). Runs until standard input closes (or SIGTERM).
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <string>

#include "platform/core/event_pump.h"
#include "platform/core/message_box.h"
#include "platform/core/thread_queue.h"
#include "platform/ui/afx.h"
#include "platform/ui/inspect.h"
#include "server/resources/resource.h"
#include "server/zavhost_dlg.h"

namespace {
// The application object the server's sockets find their window through.
CWinApp g_driverApp;
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zavhost_driver PORT\n");
        return 2;
    }
    const std::string port = argv[1];

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    platform::MarkUiThread();
    platform::SetMessageBoxSink([](const platform::MessageBoxRequest& box) {
        std::printf("box: %s\n", box.text.c_str());
        std::fflush(stdout);
        return IDOK;
    });

    CZavhostDlg dlg;
    AfxGetApp()->m_pMainWnd = &dlg;

    // The test ends this program by closing its standard input (or by SIGTERM).
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char c;
        if (read(STDIN_FILENO, &c, 1) <= 0) {
            input.setEnabled(false);
            dlg.EndDialog(IDCANCEL);
        }
    });

    // The port opens when a client's configuration line arrives; tests wait for it.
    QTimer portWatch;
    BOOL portOpen = FALSE;
    QObject::connect(&portWatch, &QTimer::timeout, [&] {
        if (dlg.m_bPortOpen == portOpen) return;
        portOpen = dlg.m_bPortOpen;
        std::printf("port: %s\n", portOpen ? "open" : "closed");
        std::fflush(stdout);
    });
    portWatch.start(10);

    platform::OnNextDialogShown([&](CDialog&) {
        dlg.SetDlgItemText(IDC_LISTEN_PORT, port.c_str());
        CWnd* start = dlg.GetDlgItem(IDC_START_SERVICE);
        dlg.SendMessage(WM_COMMAND, static_cast<WPARAM>(IDC_START_SERVICE) | (static_cast<WPARAM>(BN_CLICKED) << 16),
                        reinterpret_cast<LPARAM>(start ? start->m_hWnd : nullptr));
        std::printf("%s\n", dlg.m_bListening ? "listening" : "failed");
        std::fflush(stdout);
        if (!dlg.m_bListening) dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    AfxGetApp()->m_pMainWnd = nullptr;
    return 0;
}
