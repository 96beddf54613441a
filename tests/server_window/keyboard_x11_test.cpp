// On a real X server (Xvfb), a person's keys alone start Zavhost's network
// service: Tab to the port box, type a port, Tab to "启动网络服务", Space. The
// test then connects to that port, sees the connection kept, and ends the
// program with Esc.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/child_process.h"
#include "tests/support/loopback.h"
#include "tests/support/wait_until.h"
#include "tests/support/x_server.h"

namespace {

using testsupport::ChildProcess;
using testsupport::ConnectTo;
using testsupport::WaitUntil;

TEST(ZavhostOnX, KeysAloneStartTheNetworkService) {
    if (!testsupport::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
    if (!testsupport::OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed (scripts/install-deps installs it)";
    const testsupport::XServer x;
    ASSERT_FALSE(x.Name().empty()) << "Xvfb did not start";
    const auto xdo = [&](const std::string& args) { return x.Run("xdotool " + args); };

    const unsigned port = testsupport::FreePort();
    ASSERT_EQ(ConnectTo(port), -1) << "something already listens on " << port;
    ChildProcess program({ZAVHOST_PATH}, {.env = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", x.DisplayVariable()}});
    ASSERT_TRUE(program.Started());
    const pid_t pid = program.Pid();

    std::string window;
    ASSERT_TRUE(WaitUntil([&] {
        const auto ids = xdo("search --onlyvisible --pid " + std::to_string(pid) + " --name 'Zavlink-服务器端'");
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
    EXPECT_TRUE(program.Running());

    ASSERT_TRUE(xdo("key --delay 80 Escape"));
    const int status = program.WaitForExit(std::chrono::seconds(30));
    ASSERT_NE(status, -1) << "Esc did not end the program";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ConnectTo(port), -1) << "the service outlived the program";
}

}  // namespace
