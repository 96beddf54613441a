// On a real X server (Xvfb), a person's keys alone start Zavhost's network
// service: Tab to the port box, type a port, Tab to "启动网络服务", Space. The
// test then connects to that port, sees the connection kept, and ends the
// program with Esc.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

bool OnPath(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::optional<std::string> Capture(const std::string& command) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// A process started with `args` and this process's environment changed by
// `set` ("NAME=value") and without `remove`; killed if still running at the end.
class Child {
public:
    Child(std::vector<std::string> args, const std::vector<std::string>& remove, const std::vector<std::string>& set,
          posix_spawn_file_actions_t* actions = nullptr) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('='));
            bool dropped = false;
            for (const auto& r : remove) dropped |= name == r;
            for (const auto& s : set) dropped |= name == s.substr(0, s.find('='));
            if (!dropped) env.push_back(entry);
        }
        env.insert(env.end(), set.begin(), set.end());
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&m_pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
    }
    ~Child() {
        if (m_pid > 0 && !Exited()) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }
    bool Exited() {
        if (!m_exited && m_pid > 0 && waitpid(m_pid, &m_status, WNOHANG) == m_pid) m_exited = true;
        return m_exited;
    }
    int Status() const { return m_status; }

private:
    pid_t m_pid = -1;
    bool m_exited = false;
    int m_status = 0;
};

// An Xvfb of our own; it picks a free display number and tells it on fd 3.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The read end goes first: it may itself be descriptor 3.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        m_server.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24",
                                                  "-nolisten", "tcp"},
                         std::vector<std::string>{}, std::vector<std::string>{}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) m_name = ":" + number;
    }
    const std::string& Name() const { return m_name; }

private:
    std::optional<Child> m_server;
    std::string m_name;
};

unsigned FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A connection to 127.0.0.1:port, or -1.
int ConnectTo(unsigned port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
}

TEST(ZavhostOnX, KeysAloneStartTheNetworkService) {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
    if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed (scripts/install-deps installs it)";
    VirtualDisplay x;
    ASSERT_FALSE(x.Name().empty()) << "Xvfb did not start";
    const auto xdo = [&](const std::string& args) { return Capture("DISPLAY=" + x.Name() + " xdotool " + args); };

    const unsigned port = FreePort();
    ASSERT_EQ(ConnectTo(port), -1) << "something already listens on " << port;
    Child program({ZAVHOST_PATH}, {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"}, {"DISPLAY=" + x.Name()});
    ASSERT_GT(program.Pid(), 0);

    std::string window;
    ASSERT_TRUE(WaitUntil([&] {
        const auto ids = xdo("search --onlyvisible --pid " + std::to_string(program.Pid()) + " --name 'Zavlink-服务器端'");
        if (!ids || ids->empty()) return false;
        window = ids->substr(0, ids->find('\n'));
        return true;
    })) << "the main window never appeared";
    ASSERT_TRUE(xdo("windowfocus --sync " + window));

    // The focus starts on "退出"; Tab reaches the port box with its text selected.
    ASSERT_TRUE(xdo("key --delay 80 Tab"));
    ASSERT_TRUE(xdo("type --delay 80 " + std::to_string(port)));
    ASSERT_TRUE(xdo("key --delay 80 Tab space"));

    int client = -1;
    ASSERT_TRUE(WaitUntil([&] { return (client = ConnectTo(port)) >= 0; }))
        << "nothing listens on " << port << " after the keys";
    // The server keeps the connection: nothing comes back, no close.
    char byte;
    timeval wait{0, 300000};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    EXPECT_EQ(recv(client, &byte, 1, 0), -1);
    close(client);
    EXPECT_FALSE(program.Exited());

    ASSERT_TRUE(xdo("key --delay 80 Escape"));
    ASSERT_TRUE(WaitUntil([&] { return program.Exited(); })) << "Esc did not end the program";
    EXPECT_TRUE(WIFEXITED(program.Status()));
    EXPECT_EQ(WEXITSTATUS(program.Status()), 0);
    EXPECT_EQ(ConnectTo(port), -1) << "the service outlived the program";
}

}  // namespace
