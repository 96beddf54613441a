// zavhost_harness PORT: the real Zavhost main window in a process of its own,
// for the end-to-end tests and the bridge benchmarks. The window is built and
// run as the program runs it, and its network service is started on PORT as
// the operator would (the port typed into its box, "启动网络服务" pressed).
//
// Prints "listening" once the service runs ("failed" otherwise, and ends),
// then "port: open" / "port: closed" as the serial port's state changes, and
// "box: TEXT" for each message box the window shows. Ends when standard input
// closes (as Esc ends the window), or by SIGTERM.
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/thread_queue.h"
#include "platform/ui/afx.h"
#include "platform/ui/inspect.h"
#include "server/zavhost_dlg.h"
#include "tests/support/dialog_controls.h"
#include "tests/support/recording_sink.h"
#include "tests/support/zavhost_controls.h"

namespace {
// The application object the server's sockets find their window through.
CWinApp g_harnessApp;

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    const unsigned long port = argc == 2 ? std::strtoul(argv[1], &end, 10) : 0;
    if (argc != 2 || *end != '\0' || port == 0 || port > 65535) {
        std::fprintf(stderr, "usage: zavhost_harness PORT\n");
        return 2;
    }
    // The event dispatcher the program itself chooses (see the application entry).
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    platform::MarkUiThread();
    testsupport::PrintBoxes(stdout);

    CZavhostDlg dlg;
    AfxGetApp()->m_pMainWnd = &dlg;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char c;
        if (read(STDIN_FILENO, &c, 1) <= 0) {
            input.setEnabled(false);
            testsupport::PressButton(dlg, IDCANCEL);
        }
    });
    // The port opens when a client's configuration line arrives. Looked at
    // seldom enough not to weigh on the process's CPU figures.
    QTimer portWatch;
    BOOL portOpen = FALSE;
    QObject::connect(&portWatch, &QTimer::timeout, [&] {
        if (dlg.PortOpen() == portOpen) return;
        portOpen = dlg.PortOpen();
        Say(portOpen ? "port: open" : "port: closed");
    });
    portWatch.start(50);

    platform::OnNextDialogShown([&](CDialog&) {
        const bool listening = testsupport::StartService(dlg, static_cast<UINT>(port));
        Say(listening ? "listening" : "failed");
        if (!listening) testsupport::PressButton(dlg, IDCANCEL);
    });
    dlg.DoModal();
    AfxGetApp()->m_pMainWnd = nullptr;
    return 0;
}
