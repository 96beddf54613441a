// What the client window's tests share: the Qt application (offscreen), a
// recording message-box sink, the real CZavtermDlg run modally with the test's
// body inside its loop, and the user's actions on it (typing into a field,
// clicking a button, pressing a key).
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/zavterm_dlg.h"
#include "tests/client/loopback_server.h"
#include "tests/support/recording_sink.h"

namespace clienttest {

void EnsureApplication();

// Runs events until `done` holds; false after `timeoutMs`.
bool Pump(const std::function<bool()>& done, int timeoutMs = 20000);
// Runs events for about `ms` (to see that something does NOT happen).
void PumpFor(int ms);

class ClientWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    void SetUp() override;
    void TearDown() override;

    // Builds the real main window (the thread's main window, as the shell
    // makes it) and runs it modally; `body` runs inside the modal loop once the
    // window is shown; the window is then closed if it still runs. Returns
    // DoModal's result.
    INT_PTR RunDialog(const std::function<void(CZavtermDlg&)>& body);

    // RunDialog with the window connected to `server` before `body` runs.
    INT_PTR RunConnected(LoopbackServer& server, const std::function<void(CZavtermDlg&)>& body) {
        return RunDialog([&](CZavtermDlg& dlg) {
            ASSERT_TRUE(Connect(dlg, "127.0.0.1", server.Port()));
            body(dlg);
        });
    }

    // Texts of the message boxes shown so far.
    std::vector<std::string> Boxes();

    static void Type(CZavtermDlg& dlg, int id, const std::string& text);
    static std::string Text(CZavtermDlg& dlg, int id);
    static void Click(CZavtermDlg& dlg, int id);
    static bool Enabled(CZavtermDlg& dlg, int id);
    // Puts the focus on control `id` and presses `key` there, as a person does.
    static void PressKeyIn(CZavtermDlg& dlg, int id, int key);
    // Types the server's address and port and presses "连接"; true when connected.
    static bool Connect(CZavtermDlg& dlg, const std::string& address, unsigned port);

    // A folder of the test's own; the program's settings file is
    // ProfileFile() in it, never the user's own.
    std::string ConfigHome() const { return m_configHome.path().toStdString(); }
    std::string ProfileFile() const { return ConfigHome() + "/zavlink/zavterm.ini"; }

private:
    std::optional<testsupport::RecordingSink> m_sink;
    QTemporaryDir m_configHome;
    std::string m_profileFile;
};

}  // namespace clienttest
