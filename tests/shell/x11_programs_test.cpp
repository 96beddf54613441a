// Both real programs on a real X server (Xvfb), driven from the keyboard with
// xdotool, as a user would: the window appears with its caption and icon, Tab
// moves to the number field, typing reaches it, Space presses the focused
// button (OK: the framework rejects the empty number and shows its box, Enter
// closes the box), Alt+Space opens the system menu whose about entry opens the
// about box, and Esc ends the program.
// Also: without any display, each program says so in one line and exits.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"
#include "tests/support/x_server.h"

namespace {

using testsupport::ChildProcess;
using testsupport::WaitUntil;

struct ProgramCase {
    const char* path;
    const char* name;       // caption of its message boxes
    const char* caption;    // main window
    int tabsToNumberField;  // from the first focus (the "退出" button)
};

class ProgramOnX : public ::testing::TestWithParam<ProgramCase> {
protected:
    void SetUp() override {
        if (!testsupport::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
        if (!testsupport::OnPath("xdotool"))
            GTEST_SKIP() << "xdotool is not installed (scripts/install-deps installs it)";
        m_x.emplace();
        ASSERT_FALSE(m_x->Name().empty()) << "Xvfb did not start";
    }

    std::optional<std::string> Xdo(const std::string& args) { return m_x->Run("xdotool " + args); }

    // Visible windows of process `pid` named exactly `name`.
    std::vector<std::string> WindowsNamed(pid_t pid, const std::string& name) {
        std::vector<std::string> found;
        const auto ids = Xdo("search --onlyvisible --pid " + std::to_string(pid) + " ''");
        if (!ids) return found;
        std::istringstream lines(*ids);
        for (std::string id; std::getline(lines, id);) {
            const auto title = Xdo("getwindowname " + id);
            if (title && *title == name + "\n") found.push_back(id);
        }
        return found;
    }
    int VisibleWindowCount(pid_t pid) {
        const auto ids = Xdo("search --onlyvisible --pid " + std::to_string(pid) + " ''");
        if (!ids) return 0;
        int count = 0;
        std::istringstream lines(*ids);
        for (std::string id; std::getline(lines, id);) ++count;
        return count;
    }
    void Keys(const std::string& keys) { ASSERT_TRUE(Xdo("key --delay 60 " + keys)) << "xdotool key " << keys; }
    void Focus(const std::string& window) {
        ASSERT_TRUE(Xdo("windowfocus --sync " + window)) << "xdotool windowfocus " << window;
    }
    void Type(const std::string& text) { ASSERT_TRUE(Xdo("type --delay 60 '" + text + "'")); }

    std::optional<testsupport::XServer> m_x;
};

TEST_P(ProgramOnX, KeyboardDrivesTheShell) {
    const ProgramCase& p = GetParam();
    ChildProcess program({p.path}, {.env = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", m_x->DisplayVariable()}});
    ASSERT_TRUE(program.Started());
    const pid_t pid = program.Pid();

    // The main window appears with its caption and the application icon.
    std::vector<std::string> main;
    ASSERT_TRUE(WaitUntil([&] { return !(main = WindowsNamed(pid, p.caption)).empty(); }))
        << p.caption << " never appeared";
    ASSERT_EQ(main.size(), 1u);
    const auto icon = m_x->Run("xprop -id " + main[0] + " _NET_WM_ICON");
    ASSERT_TRUE(icon) << "xprop failed (x11-utils is installed by scripts/install-deps)";
    EXPECT_NE(icon->find("Icon ("), std::string::npos) << "the window has no icon: " << *icon;
    Focus(main[0]);

    // Tab to the number field (its text gets selected), empty it and type
    // letters, which leave no number; back to "退出" and press it with Space.
    std::string tabs;
    for (int i = 0; i < p.tabsToNumberField; ++i) tabs += " Tab";
    Keys(tabs);
    Keys("BackSpace");
    Type("abc");
    std::string backTabs;
    for (int i = 0; i < p.tabsToNumberField; ++i) backTabs += " shift+Tab";
    Keys(backTabs);
    Keys("space");
    // OK checks the fields: the number field holds no number, so the
    // framework's box (captioned with the program's name) appears and the
    // window stays.
    std::vector<std::string> box;
    ASSERT_TRUE(WaitUntil([&] { return !(box = WindowsNamed(pid, p.name)).empty(); }))
        << "Space on 退出 did not bring up the framework's message about the number field";
    EXPECT_FALSE(!program.Running());
    // Without a window manager, give the new window the keyboard as one would.
    Focus(box[0]);
    Keys("Return");
    ASSERT_TRUE(WaitUntil([&] { return WindowsNamed(pid, p.name).empty(); })) << "the box stayed";
    EXPECT_FALSE(!program.Running());
    Focus(main[0]);

    // Alt+Space opens the system menu; its about entry (&A) opens the about box.
    const int before = VisibleWindowCount(pid);
    Keys("alt+space");
    ASSERT_TRUE(WaitUntil([&] { return VisibleWindowCount(pid) > before; })) << "Alt+Space opened no menu";
    Keys("a");
    const std::string aboutCaption = std::string("关于 ") + p.name;
    std::vector<std::string> about;
    ASSERT_TRUE(WaitUntil([&] { return !(about = WindowsNamed(pid, aboutCaption)).empty(); }))
        << "the about entry did not open " << aboutCaption;
    Focus(about[0]);
    Keys("Return");
    ASSERT_TRUE(WaitUntil([&] { return WindowsNamed(pid, aboutCaption).empty(); }))
        << "Enter did not close the about box";
    EXPECT_FALSE(!program.Running()) << "closing the about box must leave the program running";
    Focus(main[0]);

    // Esc cancels the main window, and the program ends.
    Keys("Escape");
    const int status = program.WaitForExit(std::chrono::seconds(30));
    ASSERT_NE(status, -1) << "Esc did not end the program";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramOnX,
                         ::testing::Values(ProgramCase{ZAVHOST_PATH, "Zavhost", "Zavlink-服务器端", 1},
                                           ProgramCase{ZAVTERM_PATH, "Zavterm", "Zavlink-客户端", 2}),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ProgramWithoutDisplay, SaysSoInOneLineAndExits) {
    for (const char* path : {ZAVHOST_PATH, ZAVTERM_PATH}) {
        SCOPED_TRACE(path);
        ChildProcess program({path}, {.env = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
                                      .output = ChildProcess::Stream::Discard,
                                      .error = ChildProcess::Stream::Capture});
        ASSERT_TRUE(program.Started());
        const std::string said = program.ReadErrorToEnd(std::chrono::seconds(30));
        const int status = program.WaitForExit(std::chrono::seconds(30));
        ASSERT_NE(status, -1) << "the program did not end";
        ASSERT_TRUE(WIFEXITED(status)) << "the program crashed";
        EXPECT_NE(WEXITSTATUS(status), 0);
        EXPECT_NE(said.find("display"), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

}  // namespace
