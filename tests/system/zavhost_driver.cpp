// zavhost_driver PORT: the real Zavhost main window in a process of its own,
// for the end-to-end tests and the bridge benchmark. The window is built and
// run as the program runs it, and its network service is started on PORT as
// the operator would (the port typed into its box, "启动网络服务" pressed).
// The program itself takes no command line; this is the way in.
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

#include "platform/core/message_box.h"
#include "platform/core/thread_queue.h"
#include "platform/ui/afx.h"
#include "platform/ui/inspect.h"
#include "server/resources/resource.h"
#include "server/zavhost_dlg.h"

namespace {
// The application object the server's sockets find their window through.
CWinApp g_driverApp;

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// A click on a button of the window, as the framework delivers one.
void Press(CZavhostDlg& dlg, int id) {
    CWnd* button = dlg.GetDlgItem(id);
    dlg.SendMessage(WM_COMMAND, static_cast<WPARAM>(id) | (static_cast<WPARAM>(BN_CLICKED) << 16),
                    reinterpret_cast<LPARAM>(button ? button->m_hWnd : nullptr));
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zavhost_driver PORT\n");
        return 2;
    }
    const std::string port = argv[1];

    // The event dispatcher the program itself chooses (see the application entry).
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    platform::MarkUiThread();
    platform::SetMessageBoxSink([](const platform::MessageBoxRequest& box) {
        Say("box: " + box.text);
        return IDOK;
    });

    CZavhostDlg dlg;
    AfxGetApp()->m_pMainWnd = &dlg;

    // Closing standard input ends the program as the close box would.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char c;
        if (read(STDIN_FILENO, &c, 1) <= 0) {
            input.setEnabled(false);
            Press(dlg, IDCANCEL);
        }
    });

    // The port opens when a client's configuration line arrives. Looked at
    // seldom enough not to weigh on the benchmark's CPU figures.
    QTimer portWatch;
    BOOL portOpen = FALSE;
    QObject::connect(&portWatch, &QTimer::timeout, [&] {
        if (dlg.m_bPortOpen == portOpen) return;
        portOpen = dlg.m_bPortOpen;
        Say(portOpen ? "port: open" : "port: closed");
    });
    portWatch.start(20);

    platform::OnNextDialogShown([&](CDialog&) {
        dlg.SetDlgItemText(IDC_LISTEN_PORT, port.c_str());
        Press(dlg, IDC_START_SERVICE);
        Say(dlg.m_bListening ? "listening" : "failed");
        if (!dlg.m_bListening) Press(dlg, IDCANCEL);
    });
    dlg.DoModal();
    AfxGetApp()->m_pMainWnd = nullptr;
    return 0;
}
