// Both real programs on a real X server (Xvfb), driven from the keyboard with
// xdotool, as a user would: the window appears with its caption and icon, Tab
// moves to the number field, typing reaches it, Space presses the focused
// button (OK: the framework rejects the empty number and shows its box, Enter
// closes the box), Alt+Space opens the system menu whose about entry opens the
// about box, and Esc ends the program.
// Also: without any display, each program says so in one line and exits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(30);

bool OnPath(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Runs a shell command; its standard output, or nothing when it failed.
std::optional<std::string> Capture(const std::string& command) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

bool WaitUntil(const std::function<bool()>& condition, Clock::duration limit = kDeadline) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// The environment of this process with some variables removed and some set.
std::vector<std::string> Environment(const std::vector<std::string>& remove,
                                     const std::vector<std::string>& set) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool dropped = false;
        for (const std::string& r : remove) dropped |= name == r;
        for (const std::string& s : set) dropped |= name == s.substr(0, s.find('='));
        if (!dropped) env.push_back(entry);
    }
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

// A child process; killed and reaped if still running when the object goes.
class Child {
public:
    Child(std::vector<std::string> args, const std::vector<std::string>& env,
          posix_spawn_file_actions_t* actions = nullptr) {
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envCopy = env;
        for (std::string& e : envCopy) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&m_pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
    }
    ~Child() {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }
    bool Exited() {
        if (m_exited) return true;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_exited = true;
            m_status = status;
        }
        return m_exited;
    }
    int status() const { return m_status; }

private:
    pid_t m_pid = -1;
    bool m_exited = false;
    int m_status = 0;
};

// An X server of our own on a free display number, which it picks itself.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The read end goes first: were it descriptor 3 itself, closing it after
        // the dup2 would undo the mapping.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        m_server.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24",
                                                  "-nolisten", "tcp"},
                         Environment({}, {}), &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // Xvfb writes the display number once it accepts clients.
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) m_display = ":" + number;
    }
    const std::string& name() const { return m_display; }

private:
    std::optional<Child> m_server;
    std::string m_display;
};

struct ProgramCase {
    const char* path;
    const char* name;       // caption of its message boxes
    const char* caption;    // main window
    int tabsToNumberField;  // from the first focus (the "退出" button)
};

class ProgramOnX : public ::testing::TestWithParam<ProgramCase> {
protected:
    void SetUp() override {
        if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
        if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed (scripts/install-deps installs it)";
        m_x.emplace();
        ASSERT_FALSE(m_x->name().empty()) << "Xvfb did not start";
    }

    std::string Xdo(const std::string& args) { return "DISPLAY=" + m_x->name() + " xdotool " + args; }

    // Visible windows of process `pid` named exactly `name`.
    std::vector<std::string> WindowsNamed(pid_t pid, const std::string& name) {
        std::vector<std::string> found;
        const auto ids = Capture(Xdo("search --onlyvisible --pid " + std::to_string(pid) + " ''"));
        if (!ids) return found;
        std::istringstream lines(*ids);
        for (std::string id; std::getline(lines, id);) {
            const auto title = Capture(Xdo("getwindowname " + id));
            if (title && *title == name + "\n") found.push_back(id);
        }
        return found;
    }
    int VisibleWindowCount(pid_t pid) {
        const auto ids = Capture(Xdo("search --onlyvisible --pid " + std::to_string(pid) + " ''"));
        if (!ids) return 0;
        int count = 0;
        std::istringstream lines(*ids);
        for (std::string id; std::getline(lines, id);) ++count;
        return count;
    }
    void Keys(const std::string& keys) {
        ASSERT_TRUE(Capture(Xdo("key --delay 60 " + keys))) << "xdotool key " << keys;
    }
    void Focus(const std::string& window) {
        ASSERT_TRUE(Capture(Xdo("windowfocus --sync " + window))) << "xdotool windowfocus " << window;
    }
    void Type(const std::string& text) {
        ASSERT_TRUE(Capture(Xdo("type --delay 60 '" + text + "'")));
    }

    std::optional<VirtualDisplay> m_x;
};

TEST_P(ProgramOnX, KeyboardDrivesTheShell) {
    const ProgramCase& p = GetParam();
    Child program({p.path}, Environment({"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"}, {"DISPLAY=" + m_x->name()}));
    ASSERT_GT(program.pid(), 0);

    // The main window appears with its caption and the application icon.
    std::vector<std::string> main;
    ASSERT_TRUE(WaitUntil([&] { return !(main = WindowsNamed(program.pid(), p.caption)).empty(); }))
        << p.caption << " never appeared";
    ASSERT_EQ(main.size(), 1u);
    const auto icon = Capture("DISPLAY=" + m_x->name() + " xprop -id " + main[0] + " _NET_WM_ICON");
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
    ASSERT_TRUE(WaitUntil([&] { return !(box = WindowsNamed(program.pid(), p.name)).empty(); }))
        << "Space on 退出 did not bring up the framework's message about the number field";
    EXPECT_FALSE(program.Exited());
    // Without a window manager, give the new window the keyboard as one would.
    Focus(box[0]);
    Keys("Return");
    ASSERT_TRUE(WaitUntil([&] { return WindowsNamed(program.pid(), p.name).empty(); })) << "the box stayed";
    EXPECT_FALSE(program.Exited());
    Focus(main[0]);

    // Alt+Space opens the system menu; its about entry (&A) opens the about box.
    const int before = VisibleWindowCount(program.pid());
    Keys("alt+space");
    ASSERT_TRUE(WaitUntil([&] { return VisibleWindowCount(program.pid()) > before; }))
        << "Alt+Space opened no menu";
    Keys("a");
    const std::string aboutCaption = std::string("关于 ") + p.name;
    std::vector<std::string> about;
    ASSERT_TRUE(WaitUntil([&] { return !(about = WindowsNamed(program.pid(), aboutCaption)).empty(); }))
        << "the about entry did not open " << aboutCaption;
    Focus(about[0]);
    Keys("Return");
    ASSERT_TRUE(WaitUntil([&] { return WindowsNamed(program.pid(), aboutCaption).empty(); }))
        << "Enter did not close the about box";
    EXPECT_FALSE(program.Exited()) << "closing the about box must leave the program running";
    Focus(main[0]);

    // Esc cancels the main window, and the program ends.
    Keys("Escape");
    ASSERT_TRUE(WaitUntil([&] { return program.Exited(); })) << "Esc did not end the program";
    EXPECT_TRUE(WIFEXITED(program.status()));
    EXPECT_EQ(WEXITSTATUS(program.status()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramOnX,
    ::testing::Values(ProgramCase{ZAVHOST_PATH, "Zavhost", "Zavlink-服务器端", 1},
                      ProgramCase{ZAVTERM_PATH, "Zavterm", "Zavlink-客户端", 2}),
    [](const ::testing::TestParamInfo<ProgramCase>& info) { return std::string(info.param.name); });

TEST(ProgramWithoutDisplay, SaysSoInOneLineAndExits) {
    for (const char* path : {ZAVHOST_PATH, ZAVTERM_PATH}) {
        SCOPED_TRACE(path);
        int err[2];
        ASSERT_EQ(pipe(err), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        Child program({path}, Environment({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, {}), &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(err[1]);
        std::string said;
        char buffer[512];
        ssize_t n;
        while ((n = read(err[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<std::size_t>(n));
        close(err[0]);
        ASSERT_TRUE(WaitUntil([&] { return program.Exited(); }));
        ASSERT_TRUE(WIFEXITED(program.status())) << "the program crashed";
        EXPECT_NE(WEXITSTATUS(program.status()), 0);
        EXPECT_NE(said.find("display"), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

}  // namespace
