// The program's start-up as the framework runs it (theApp.InitInstance): the
// main dialog becomes the main window and runs; leaving it in any way ends the
// program; without a socket layer only the box appears.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <QTest>
#include <cerrno>
#include <cstdio>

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
        const long long result = RunModal([&] { return app.InitInstance(); }, [&](CDialog& d) {
            mainWhileRunning = AfxGetMainWnd();
            EXPECT_EQ(mainWhileRunning, &d);
            EXPECT_EQ(FocusedControlId(), IDOK);
            c.leave(d);
        }, &shown);
        EXPECT_TRUE(shown);
        EXPECT_EQ(result, FALSE) << "InitInstance returns FALSE: no message loop follows";
        EXPECT_EQ(AfxGetMainWnd(), nullptr) << "no dangling main window after the dialog is gone";
        EXPECT_TRUE(sink.Boxes().empty()) << "the program ends without a prompt of its own";
    }
}

// Uses up every descriptor the (lowered) limit allows, so that the socket
// layer cannot make even one socket; then starts the program.
[[noreturn]] void StartWithoutDescriptors() {
    platform::MarkUiThread();
    const rlimit low{32, 32};
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) {
        std::fprintf(stderr, "setrlimit failed\n");
        _exit(2);
    }
    while (dup(0) >= 0) {
    }
    if (errno != EMFILE) _exit(3);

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
    std::fprintf(stderr, "result=%d shown=%d boxes=%zu text=[%s] type=%u caption=[%s]\n", result, shown,
                 boxes.size(), boxes.empty() ? "" : boxes[0].text.c_str(), boxes.empty() ? 0u : boxes[0].type,
                 boxes.empty() ? "" : boxes[0].caption.c_str());
    _exit(ok ? 0 : 1);
}

TEST(ShellStartup, WithoutSocketLayerOnlyTheBoxAppears) {
    // A fresh process (re-executed, not forked from this threaded one).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartWithoutDescriptors(), ::testing::ExitedWithCode(0),
                "result=0 shown=0 boxes=1 text=\\[Windows 通信端口初始化失败。\\] type=0 caption=\\[Zav(host|term)\\]");
}

}  // namespace
}  // namespace shelltest
