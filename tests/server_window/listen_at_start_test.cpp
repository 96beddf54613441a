// The --listen option's part in the window: once shown, the port is typed
// into "服务端口号" and "启动网络服务" pressed, with the button's outcome.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "server/resources/resource.h"
#include "tests/server_window/host_test_support.h"

namespace hosttest {
namespace {

using ListenAtStartTest = HostWindowTest;

TEST_F(ListenAtStartTest, TheServiceRunsOnThePortShownInTheWindow) {
    const UINT port = FreePort();
    RunDialog(
        [&](CZavhostDlg& dlg) {
            ASSERT_TRUE(Pump([&] { return dlg.m_bListening == TRUE; }));
            EXPECT_EQ(ControlText(dlg, IDC_LISTEN_PORT), std::to_string(port));
            EXPECT_EQ(dlg.m_nListenPort, port);
            EXPECT_FALSE(Enabled(dlg, IDC_START_SERVICE));
            EXPECT_TRUE(Enabled(dlg, IDC_STOP_SERVICE));
            TestClient client;
            EXPECT_TRUE(ConnectClient(dlg, client, port, 1));
        },
        [&](CZavhostDlg& dlg) { dlg.ListenAtStart(port, "", FALSE); });
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ListenAtStartTest, AStartThatFailsShowsTheButtonsMessageAndTheWindowStays) {
    const UINT port = FreePort();
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    RunDialog(
        [&](CZavhostDlg& dlg) {
            ASSERT_TRUE(WaitForBoxes(1));
            EXPECT_EQ(Boxes()[0].text, "创建监听Socket失败");
            EXPECT_FALSE(dlg.m_bListening);
            EXPECT_TRUE(Enabled(dlg, IDC_START_SERVICE));
            EXPECT_NE(dlg.Window(), nullptr) << "a window with a person at it stays";
        },
        [&](CZavhostDlg& dlg) { dlg.ListenAtStart(port, "", FALSE); });
    ::close(holder);
    EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(ListenAtStartTest, WithoutAPersonAStartThatFailsEndsTheWindow) {
    const UINT port = FreePort();
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    CZavhostDlg dlg;
    AfxGetApp()->m_pMainWnd = &dlg;
    dlg.ListenAtStart(port, "", TRUE);
    const INT_PTR result = dlg.DoModal();
    AfxGetApp()->m_pMainWnd = nullptr;
    ::close(holder);
    EXPECT_EQ(result, IDABORT);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "创建监听Socket失败");
}

}  // namespace
}  // namespace hosttest
