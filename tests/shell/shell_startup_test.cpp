// The program's start-up as the framework runs it (theApp.InitInstance): the
// main dialog becomes the main window and runs; leaving it in any way ends the
// program; without a socket layer only the box appears.
#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QTest>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/core/thread_queue.h"
#include "platform/ui/inspect.h"
#include "tests/shell/program_expectations.h"
#include "tests/shell/shell_test_support.h"

namespace shelltest {
namespace {

TEST(ShellStartup, LeavingTheMainDialogInAnyWayEndsTheProgram) {
    struct Case {
        const char* how;
        std::function<void(CDialog&)> leave;
    };
    const std::vector<Case> cases = {
        {"Space on the focused 退出 button (OK)", [](CDialog& d) { PressKey(d, Qt::Key_Space); }},
        {"Enter (the default button, OK)", [](CDialog& d) { PressKey(d, Qt::Key_Return); }},
        {"Esc (cancel)", [](CDialog& d) { PressKey(d, Qt::Key_Escape); }},
        {"the close box (cancel)", [](CDialog& d) { DialogWidget(d)->close(); }},
    };
    CWinApp& app = Program().app();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        RecordingSink sink;
        bool shown = false;
        CWnd* mainWhileRunning = nullptr;
        const long long result = RunModal([&] { return app.InitInstance(); },
                                          [&](CDialog& d) {
                                              mainWhileRunning = AfxGetMainWnd();
                                              EXPECT_EQ(mainWhileRunning, &d);
                                              EXPECT_EQ(FocusedControlId(), IDOK);
                                              c.leave(d);
                                          },
                                          &shown);
        EXPECT_TRUE(shown);
        EXPECT_EQ(result, FALSE) << "InitInstance returns FALSE: no message loop follows";
        EXPECT_EQ(AfxGetMainWnd(), nullptr) << "no dangling main window after the dialog is gone";
        EXPECT_TRUE(sink.Boxes().empty()) << "the program ends without a prompt of its own";
    }
}

// From now on the system refuses to make sockets (socket() fails with
// EACCES), as where the network stack is unavailable; everything else works.
bool RefuseSockets() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Starts the program in a process that cannot make sockets.
[[noreturn]] void StartWithoutSockets() {
    platform::MarkUiThread();
    if (!RefuseSockets()) {
        std::fprintf(stderr, "cannot install the socket filter: %s\n", std::strerror(errno));
        _exit(2);
    }

    RecordingSink sink;
    bool shown = false;
    platform::OnNextDialogShown([&](CDialog& d) {
        shown = true;
        d.EndDialog(IDCANCEL);
    });
    const BOOL result = Program().app().InitInstance();
    const auto boxes = sink.Boxes();
    bool ok = result == FALSE && !shown && boxes.size() == 1;
    if (ok) {
        ok = boxes[0].text == "Windows 通信端口初始化失败。" && boxes[0].type == MB_OK &&
             boxes[0].caption == Program().name;
    }
    std::fprintf(stderr, "result=%d shown=%d boxes=%zu text=[%s] type=%u caption=[%s]\n", result, shown, boxes.size(),
                 boxes.empty() ? "" : boxes[0].text.c_str(), boxes.empty() ? 0u : boxes[0].type,
                 boxes.empty() ? "" : boxes[0].caption.c_str());
    _exit(ok ? 0 : 1);
}

TEST(ShellStartup, WithoutSocketLayerOnlyTheBoxAppears) {
    // A fresh process (re-executed, not forked from this threaded one).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartWithoutSockets(), ::testing::ExitedWithCode(0),
                "result=0 shown=0 boxes=1 text=\\[Windows 通信端口初始化失败。\\] type=0 caption=\\[Zav(host|term)\\]");
}

}  // namespace
}  // namespace shelltest
