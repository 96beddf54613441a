// The entry of a program without a display (AfxWinMain): the command line
// first, the console message boxes, the application's run, and a stop signal
// that closes the main window, also one that comes before the window exists.
#include <gtest/gtest.h>

#include <signal.h>

#include "tests/ui_headless/headless_test_support.h"

namespace headlesstest {
namespace {

constexpr UINT_PTR kGiveUp = 9;

class EntryApp : public CWinApp {
public:
    BOOL readResult = TRUE;
    BOOL askHeadless = TRUE;
    bool initialised = false;
    bool stopWatched = false;
    INT_PTR mainResult = 0;
    std::vector<std::string> lines;

    BOOL ReadCommandLine(int, char**, int& exitCode) override {
        exitCode = 2;
        m_bHeadless = askHeadless;
        return readResult;
    }

    // A stop signal before the main window exists; the window then runs.
    BOOL InitInstance() override {
        initialised = true;
        struct sigaction current {};
        sigaction(SIGTERM, nullptr, &current);
        stopWatched = current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
        if (stopWatched) raise(SIGTERM);
        CBridgeDlg dialog;
        dialog.onInit = [this](CBridgeDlg& d) {
            CapturedErrors errors;
            AfxMessageBox("一个提示", MB_OK);
            lines = errors.Lines();
            // Only if the stop never arrives: no test waits for ever.
            d.SetTimer(kGiveUp, stopWatched ? 20000 : 1);
        };
        dialog.onTimer = [](CBridgeDlg& d, UINT_PTR) { d.EndDialog(99); };
        m_pMainWnd = &dialog;
        mainResult = dialog.DoModal();
        m_pMainWnd = nullptr;
        return FALSE;
    }

    int ExitInstance() override { return 3; }
};

TEST(HeadlessEntry, AStopBeforeTheMainWindowExistsClosesItOnceItRuns) {
    EntryApp app;
    char name[] = "/usr/bin/testhost";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(AfxWinMain(1, argv), 3);
    EXPECT_TRUE(app.m_bHeadless);
    EXPECT_STREQ(app.m_pszAppName, kProgramName);
    // The entry's boxes are console lines that name the main window.
    ASSERT_EQ(app.lines.size(), 1u);
    EXPECT_TRUE(app.lines[0].ends_with(" TestHost: 测试-网桥: 一个提示")) << app.lines[0];
    if (!app.stopWatched) GTEST_SKIP() << "the stop signals are not watched on this loop yet (platform/core)";
    // Closed as its close box would: cancelled.
    EXPECT_EQ(app.mainResult, IDCANCEL);
}

TEST(HeadlessEntry, ACommandLineThatEndsTheProgramRunsNothing) {
    EntryApp app;
    app.readResult = FALSE;
    char name[] = "testhost";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(AfxWinMain(1, argv), 2);
    EXPECT_FALSE(app.initialised);
}

// A run with a window belongs to the window build, "<executable>-window":
// this test program has none, so the entry says so and ends with status 1.
TEST(HeadlessEntry, ARunWithAWindowWithoutItsWindowBuildSaysSoAndEnds) {
    EntryApp app;
    app.askHeadless = FALSE;
    char name[] = "testhost";
    char* argv[] = {name, nullptr};
    CapturedErrors errors;
    EXPECT_EQ(AfxWinMain(1, argv), 1);
    EXPECT_FALSE(app.initialised);
    const auto lines = errors.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("its window program cannot be started"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("ui_headless_tests-window"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace headlesstest
