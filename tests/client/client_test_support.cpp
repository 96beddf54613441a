#include "tests/client/client_test_support.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "client/resources/resource.h"
#include "client/term_socket.h"
#include "platform/core/event_pump.h"
#include "platform/core/thread_queue.h"
#include "platform/ui/afx.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/inspect.h"
#include "tests/support/dialog_controls.h"
#include "tests/support/qt_application.h"

namespace {
// The application object the window is found through (as the main window).
CWinApp g_testApp;
}  // namespace

namespace clienttest {

void EnsureApplication() { testsupport::EnsureApplication("client_tests"); }

bool Pump(const std::function<bool()>& done, int timeoutMs) { return platform::ProcessEventsUntil(done, timeoutMs); }

void PumpFor(int ms) {
    platform::ProcessEventsUntil([] { return false; }, ms);
}

void ClientWindowTest::SetUp() {
    ASSERT_TRUE(m_configHome.isValid());
    m_profileFile = ProfileFile();
    AfxGetApp()->m_pszProfileName = m_profileFile.c_str();
    m_sink.emplace();
}

void ClientWindowTest::TearDown() {
    m_sink.reset();
    AfxGetApp()->m_pszProfileName = nullptr;
}

INT_PTR ClientWindowTest::RunDialog(const std::function<void(CZavtermDlg&)>& body) {
    CZavtermDlg dlg;
    AfxGetApp()->m_pMainWnd = &dlg;
    bool ran = false;
    // However the body fails, the window ends.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        ADD_FAILURE() << "the window still runs after two minutes";
        dlg.EndDialog(IDCANCEL);
    });
    watchdog.start(120000);
    platform::OnNextDialogShown([&](CDialog&) {
        ran = true;
        body(dlg);
        // Closed unless the body has ended it already.
        QWidget* window = platform::WidgetOf(dlg.m_hWnd);
        if (window && window->isVisible()) dlg.EndDialog(IDCANCEL);
    });
    const INT_PTR result = dlg.DoModal();
    // As the shell does: nothing that outlives the window finds it.
    AfxGetApp()->m_pMainWnd = nullptr;
    // A connection left open lasts until the program ends; here the next test
    // is the next program, so it ends now.
    if (dlg.m_pSocket) dlg.m_pSocket->Dispose();
    EXPECT_TRUE(ran) << "the window was never shown";
    return result;
}

std::vector<std::string> ClientWindowTest::Boxes() { return m_sink ? m_sink->Texts() : std::vector<std::string>{}; }

void ClientWindowTest::Type(CZavtermDlg& dlg, int id, const std::string& text) { dlg.SetDlgItemText(id, text.c_str()); }

std::string ClientWindowTest::Text(CZavtermDlg& dlg, int id) {
    CString text;
    dlg.GetDlgItemText(id, text);
    return text.str();
}

void ClientWindowTest::Click(CZavtermDlg& dlg, int id) { testsupport::PressButton(dlg, id); }

bool ClientWindowTest::Enabled(CZavtermDlg& dlg, int id) { return dlg.GetDlgItem(id)->IsWindowEnabled(); }

void ClientWindowTest::PressKeyIn(CZavtermDlg& dlg, int id, int key) {
    dlg.GotoDlgCtrl(dlg.GetDlgItem(id));
    QWidget* target = platform::WidgetOf(::GetDlgItem(dlg.m_hWnd, id));
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, static_cast<Qt::Key>(key));
}

bool ClientWindowTest::Connect(CZavtermDlg& dlg, const std::string& address, unsigned port) {
    Type(dlg, IDC_SERVER_ADDRESS, address);
    Type(dlg, IDC_SERVER_PORT, std::to_string(port));
    Click(dlg, IDC_CONNECT);
    return dlg.m_bConnected && dlg.m_pSocket != nullptr;
}

}  // namespace clienttest
