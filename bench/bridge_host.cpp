// bridge_host PORT: the real Zavhost main window in a process of its own, for
// the bridge benchmark: the window is built and run as the program runs it,
// and its network service is started on PORT as the operator would (the port
// typed into its box, "启动网络服务" pressed). The program itself takes no
// command line; this harness is the benchmark's way in.
//
// Prints "listening" once the service runs ("failed" otherwise, and ends),
// then "port open" / "port closed" as the serial port's state changes, and
// "box: TEXT" for each message box. Ends when standard input closes.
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
CWinApp g_hostApp;  // the application object the sockets find the window through

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void Press(CZavhostDlg& dlg, int id) {
    CWnd* button = dlg.GetDlgItem(id);
    dlg.SendMessage(WM_COMMAND, static_cast<WPARAM>(id) | (static_cast<WPARAM>(BN_CLICKED) << 16),
                    reinterpret_cast<LPARAM>(button ? button->m_hWnd : nullptr));
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bridge_host PORT\n");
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

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char c;
        if (read(STDIN_FILENO, &c, 1) <= 0) {
            input.setEnabled(false);
            Press(dlg, IDCANCEL);
        }
    });
    QTimer portWatch;
    BOOL portOpen = FALSE;
    QObject::connect(&portWatch, &QTimer::timeout, [&] {
        if (dlg.m_bPortOpen == portOpen) return;
        portOpen = dlg.m_bPortOpen;
        Say(portOpen ? "port open" : "port closed");
    });
    // Seldom enough not to weigh on the process's CPU figures.
    portWatch.start(50);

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
