// The client's receive path under load: the real Zavterm window (offscreen)
// receives a stream from a loopback server, sent in one-byte sends (as the
// bridge server sends serial bytes) or in 4 KB sends.
//
//   build/bench/client_bench                  all cases, each in a process of its own
//   build/bench/client_bench SEND_SIZE MB     one case
//
// Reports per case: the time from the first send to the last byte shown in the
// receive box, the throughput, the peak resident memory of the process (VmHWM),
// and how long typed keys waited: a key press is posted to the send box every
// 20 ms while the data arrives, and the time until the box has the character
// is measured (the client must stay responsive: under 100 ms).
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/resources/resource.h"
#include "client/zavterm_dlg.h"
#include "platform/core/event_pump.h"
#include "platform/core/message_box.h"
#include "platform/core/thread_queue.h"
#include "platform/ui/afx.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/inspect.h"
#include "tests/client/loopback_server.h"
#include "tests/support/child_process.h"
#include "tests/support/recording_sink.h"

namespace {

CWinApp g_benchApp;

using Clock = std::chrono::steady_clock;

long PeakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Printable lines of 64 bytes, so that what the box shows has the stream's length.
std::string Stream(std::size_t size) {
    std::string data;
    data.reserve(size);
    for (std::size_t i = 0; data.size() < size; ++i) {
        data += static_cast<char>('!' + i % 90);
        if (data.size() % 64 == 63) data += '\n';
    }
    data.resize(size);
    return data;
}

struct Result {
    double seconds = 0;
    bool complete = false;
    std::vector<double> keyWaitsMs;
};

Result RunCase(std::size_t sendSize, std::size_t totalBytes) {
    Result result;
    const std::string data = Stream(totalBytes);
    clienttest::LoopbackServer server;
    CZavtermDlg dlg;
    AfxGetApp()->m_pMainWnd = &dlg;

    platform::OnNextDialogShown([&](CDialog&) {
        dlg.SetDlgItemText(IDC_SERVER_PORT, std::to_string(server.Port()).c_str());
        dlg.SendMessage(WM_COMMAND, IDC_CONNECT | (static_cast<WPARAM>(BN_CLICKED) << 16), 0);
        if (!dlg.m_bConnected || !platform::ProcessEventsUntil([&] { return server.Connections() == 1; }, 10000)) {
            std::fprintf(stderr, "client_bench: could not connect\n");
            dlg.EndDialog(IDCANCEL);
            return;
        }
        auto* sendBox = qobject_cast<QLineEdit*>(platform::WidgetOf(::GetDlgItem(dlg.m_hWnd, IDC_SEND_TEXT)));
        sendBox->setFocus();
        sendBox->clear();

        // Keys typed while the stream arrives.
        Clock::time_point keyPosted{};
        bool keyPending = false;
        QObject::connect(sendBox, &QLineEdit::textChanged, [&] {
            if (!keyPending) return;
            keyPending = false;
            result.keyWaitsMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - keyPosted).count());
        });
        QTimer typist;
        QObject::connect(&typist, &QTimer::timeout, [&] {
            if (keyPending) return;
            keyPending = true;
            keyPosted = Clock::now();
            QCoreApplication::postEvent(sendBox, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x"));
            QCoreApplication::postEvent(sendBox, new QKeyEvent(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, "x"));
        });
        typist.start(20);

        const Clock::time_point start = Clock::now();
        std::atomic<bool> fed{false};
        std::thread feeder([&] {
            for (std::size_t at = 0; at < data.size(); at += sendSize)
                server.Send(0, data.substr(at, std::min(sendSize, data.size() - at)));
            fed = true;
        });
        result.complete = platform::ProcessEventsUntil([&] { return dlg.ReceivedByteCount() >= totalBytes; }, 600000);
        result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        typist.stop();
        feeder.join();
        // The window keeps the latest text only (its scrollback bound): that is
        // the end of the data, byte for byte.
        const std::string& shown = dlg.m_strReceived.str();
        result.complete = result.complete && dlg.ReceivedByteCount() == totalBytes && !shown.empty() &&
                          shown.size() <= data.size() &&
                          data.compare(data.size() - shown.size(), shown.size(), shown) == 0;
        dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
    AfxGetApp()->m_pMainWnd = nullptr;
    return result;
}

int RunOne(std::size_t sendSize, std::size_t megabytes) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "client_bench";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    platform::MarkUiThread();
    testsupport::PrintBoxes(stderr);

    const Result r = RunCase(sendSize, megabytes << 20);
    std::vector<double> waits = r.keyWaitsMs;
    std::sort(waits.begin(), waits.end());
    const double maxWait = waits.empty() ? 0 : waits.back();
    const double p99 = waits.empty() ? 0 : waits[std::min(waits.size() - 1, waits.size() * 99 / 100)];
    std::printf("%-10zu %4zu MB %9.2f s %9.2f MB/s %10ld KB %6zu keys %8.1f ms %8.1f ms %s\n", sendSize, megabytes,
                r.seconds, megabytes / r.seconds, PeakResidentKb(), waits.size(), p99, maxWait,
                r.complete ? "complete" : "INCOMPLETE");
    std::fflush(stdout);
    return r.complete ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3) return RunOne(std::strtoul(argv[1], nullptr, 10), std::strtoul(argv[2], nullptr, 10));
    if (argc != 1) {
        std::fprintf(stderr, "usage: client_bench [SEND_SIZE MEGABYTES]\n");
        return 2;
    }
    std::printf("%-10s %7s %11s %14s %13s %11s %11s %11s\n", "send size", "stream", "time", "throughput", "peak memory",
                "keys typed", "key p99", "key max");
    std::fflush(stdout);
    int failures = 0;
    for (const auto& [sendSize, megabytes] : std::vector<std::pair<int, int>>{{1, 1}, {4096, 1}, {1, 4}, {4096, 4}}) {
        // Each case in a process of its own, so that its peak memory is its own.
        testsupport::ChildProcess run({"/proc/self/exe", std::to_string(sendSize), std::to_string(megabytes)},
                                      {.output = testsupport::ChildProcess::Stream::Inherit});
        const int status = run.WaitForExit(std::chrono::hours(1));
        if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
    }
    return failures ? 1 : 0;
}
