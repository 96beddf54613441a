// The --listen option's part in the window: once shown, the port is typed
// into "服务端口号" and "启动网络服务" pressed, with the button's outcome.
#include "server/resources/resource.h"
#include "tests/server_window/host_test_support.h"

namespace hosttest {
namespace {

using ListenAtStartTest = HostWindowTest;

TEST_F(ListenAtStartTest, TheServiceRunsOnThePortShownInTheWindow) {
    const UINT port = FreePort();
    // The second function runs before the window is shown and asks for the start; the first runs
    // in the modal loop and sees the outcome.
    RunDialog(
        [&](CZavhostDlg& dlg) {
            // Waits for the start instead of expecting it to be complete when the body begins.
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
    // Occupies the port on all IPv4 addresses for the length of the test, so the window's own
    // listen fails.
    const testsupport::Listener holder("0.0.0.0", port);
    ASSERT_TRUE(holder.Listening());
    RunDialog(
        [&](CZavhostDlg& dlg) {
            ASSERT_TRUE(WaitForBoxes(1));
            EXPECT_EQ(Boxes()[0].text, "创建监听Socket失败");
            EXPECT_FALSE(dlg.m_bListening);
            EXPECT_TRUE(Enabled(dlg, IDC_START_SERVICE));
            EXPECT_NE(dlg.Window(), nullptr) << "a window with a person at it stays";
        },
        [&](CZavhostDlg& dlg) { dlg.ListenAtStart(port, "", FALSE); });
    // Counted again after the window has closed, so a second report on the way out would show.
    EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(ListenAtStartTest, WithoutAPersonAStartThatFailsEndsTheWindow) {
    const UINT port = FreePort();
    const testsupport::Listener holder("0.0.0.0", port);
    ASSERT_TRUE(holder.Listening());
    // Run without RunDialog, whose click on OK would hide whether the window ends by itself.
    CZavhostDlg dlg;
    AfxGetApp()->m_pMainWnd = &dlg;
    dlg.ListenAtStart(port, "", TRUE);
    // Nothing here closes the window: DoModal returns only if the failed start ends it, and
    // IDABORT tells that from a button's OK.
    const INT_PTR result = dlg.DoModal();
    AfxGetApp()->m_pMainWnd = nullptr;
    EXPECT_EQ(result, IDABORT);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "创建监听Socket失败");
}

}  // namespace
}  // namespace hosttest
