// On a real X server (Xvfb), a person's keys alone start Zavhost's network
// service: Tab to the port box, type a port, Tab to "启动网络服务", Space. The
// test then connects to that port, sees the connection kept, and ends the
// program with Esc.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/x11_session.h"

namespace {

using testsupport::Capture;
using testsupport::ChildProcess;
using testsupport::OnPath;
using testsupport::VirtualDisplay;
using testsupport::WaitUntil;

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
    ChildProcess program({ZAVHOST_PATH},
                         {.setEnv = {"DISPLAY=" + x.Name()}, .removeEnv = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"}});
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
