// A dialog without a display keeps its controls' state: data exchange both
// ways, texts, enabling, focus, icons, the system menu, answered through the
// same window messages the programs send.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "platform/ui/headless_dialog_window.h"
#include "platform/ui/inspect.h"
#include "tests/support/recording_sink.h"
#include "tests/ui_headless/headless_test_support.h"

namespace headlesstest {
namespace {

// A modeless dialog over IDD_BRIDGE, made for one test and destroyed after it.
class HeadlessDialog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dialog.Create(IDD_BRIDGE)); }
    void TearDown() override { dialog.DestroyWindow(); }

    CBridgeDlg dialog;
};

TEST_F(HeadlessDialog, InitialisationShowsTheMembersAndSavingReadsThemBack) {
    EXPECT_EQ(dialog.ItemText(IDC_PORT), "5050");
    EXPECT_EQ(dialog.ItemText(IDC_STATUS), "已停止");
    EXPECT_NE(dialog.m_ctlLamp.m_hWnd, nullptr);
    EXPECT_EQ(dialog.m_ctlLamp.m_hWnd, dialog.GetDlgItem(IDC_LAMP)->m_hWnd);

    dialog.SetDlgItemText(IDC_PORT, " 7000 ");
    dialog.SetDlgItemText(IDC_STATUS, "运行\r\n第二行");
    ASSERT_TRUE(dialog.UpdateData(TRUE));
    EXPECT_EQ(dialog.m_nPort, 7000u);
    EXPECT_EQ(dialog.m_strStatus.str(), "运行\r\n第二行");

    dialog.m_nPort = 23;
    ASSERT_TRUE(dialog.UpdateData(FALSE));
    EXPECT_EQ(dialog.ItemText(IDC_PORT), "23");
}

TEST_F(HeadlessDialog, ANumberFieldThatIsNoNumberIsRefusedWithTheFrameworksMessage) {
    const struct {
        const char* text;
        bool accepted;
        UINT value;
    } cases[] = {
        {"5050", true, 5050}, {" 42 ", true, 42},       {"4294967295", true, 4294967295u},
        {"-1", false, 0},     {"4294967296", false, 0}, {"50 50", false, 0},
        {"", false, 0},       {"端口", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        testsupport::RecordingSink boxes;
        dialog.m_nPort = 1;
        dialog.m_strStatus = "unchanged";
        dialog.SetDlgItemText(IDC_PORT, c.text);
        dialog.GetDlgItem(IDOK)->SetFocus();

        EXPECT_EQ(dialog.UpdateData(TRUE), c.accepted ? TRUE : FALSE);
        if (c.accepted) {
            EXPECT_EQ(dialog.m_nPort, c.value);
            EXPECT_TRUE(boxes.Texts().empty());
            continue;
        }
        EXPECT_EQ(dialog.m_nPort, 1u);
        // The exchange stopped at the field: the status after it was not read.
        EXPECT_EQ(dialog.m_strStatus.str(), "unchanged");
        ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"请输入一个正整数。"});
        EXPECT_EQ(boxes.Boxes()[0].type & MB_ICONMASK, MB_ICONEXCLAMATION);
        // Back to the field, its whole text selected for typing over.
        CWnd* port = dialog.GetDlgItem(IDC_PORT);
        EXPECT_EQ(GetFocus(), port->m_hWnd);
        const platform::EditText& edit = dynamic_cast<platform::HeadlessControl&>(*port).edit();
        EXPECT_EQ(edit.SelectionStart(), 0);
        EXPECT_EQ(edit.SelectionEnd(), edit.Length());
    }
}

TEST_F(HeadlessDialog, TextsRoundTripAndCountCharactersAsTheEditsDo) {
    const struct {
        int id;  // 0: the dialog's caption
        const char* set;
        const char* get;
        int length;
    } cases[] = {
        {0, "网桥 5050", "网桥 5050", 7},
        {IDC_PORT, "12345", "12345", 5},
        {IDC_CAPTION, "端口&P", "端口&P", 4},
        {IDC_START, "开始", "开始", 2},
        // A multi-line edit drops lone carriage returns and gives lines back with "\r\n".
        {IDC_STATUS, "一\r\n二\n三\r", "一\r\n二\r\n三", 5},
        // A character beyond the basic plane counts two.
        {IDC_STATUS, "😀x", "😀x", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        CWnd* wnd = c.id ? dialog.GetDlgItem(c.id) : &dialog;
        ASSERT_NE(wnd, nullptr);
        wnd->SetWindowText(c.set);
        CString text;
        wnd->GetWindowText(text);
        EXPECT_EQ(text.str(), c.get);
        EXPECT_EQ(wnd->GetWindowTextLength(), c.length);
        char small[5];
        EXPECT_EQ(wnd->GetWindowText(small, sizeof small),
                  std::min<int>(4, static_cast<int>(std::string(c.get).size())));
    }
}

TEST_F(HeadlessDialog, AnEditAppendsAtItsSelectionAndFindsItsLines) {
    // Edit objects that stand for the dialog's controls, as DDX_Control binds them.
    CEdit statusEdit;
    statusEdit.m_hWnd = dialog.GetDlgItem(IDC_STATUS)->m_hWnd;
    CEdit* status = &statusEdit;
    status->SetWindowText("");
    for (const char* piece : {"第一行\r\n", "second\r\n", "尾"}) {
        status->SetSel(-1, -1);  // no selection: the caret stays
        status->SetSel(status->GetWindowTextLength(), status->GetWindowTextLength());
        status->ReplaceSel(piece);
    }
    EXPECT_EQ(dialog.ItemText(IDC_STATUS), "第一行\r\nsecond\r\n尾");
    EXPECT_EQ(status->LineIndex(0), 0);
    EXPECT_EQ(status->LineIndex(1), 4);
    EXPECT_EQ(status->LineIndex(2), 11);
    EXPECT_EQ(status->LineIndex(3), -1);
    EXPECT_EQ(status->LineFromChar(5), 1);
    EXPECT_EQ(status->LineFromChar(-1), 2);  // the caret, after the last insertion
    // A selection is replaced, not appended to.
    status->SetSel(4, 10);
    status->ReplaceSel("2nd");
    EXPECT_EQ(dialog.ItemText(IDC_STATUS), "第一行\r\n2nd\r\n尾");
    // A one-line edit has one line.
    CEdit port;
    port.m_hWnd = dialog.GetDlgItem(IDC_PORT)->m_hWnd;
    EXPECT_EQ(port.LineIndex(0), 0);
    EXPECT_EQ(port.LineIndex(1), -1);
}

TEST_F(HeadlessDialog, ControlsAreFoundByIdAndEnabledOneByOne) {
    CWnd* start = dialog.GetDlgItem(IDC_START);
    CWnd* stop = dialog.GetDlgItem(IDC_STOP);
    ASSERT_NE(start, nullptr);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(dialog.GetDlgItem(IDC_START), start);
    EXPECT_EQ(start->GetDlgCtrlID(), IDC_START);
    EXPECT_EQ(dialog.GetDlgItem(4711), nullptr);
    EXPECT_TRUE(start->IsWindowEnabled());
    EXPECT_FALSE(stop->IsWindowEnabled());  // WS_DISABLED in the template

    // A click reaches the map; the handler swaps the buttons.
    start->SendMessage(BM_CLICK);
    EXPECT_EQ(dialog.starts, 1);
    EXPECT_FALSE(start->IsWindowEnabled());
    EXPECT_TRUE(stop->IsWindowEnabled());
    // A disabled button does not click.
    start->SendMessage(BM_CLICK);
    EXPECT_EQ(dialog.starts, 1);
    // EnableWindow answers whether the window was disabled.
    EXPECT_TRUE(start->EnableWindow(TRUE));
    EXPECT_FALSE(start->EnableWindow(TRUE));
    EXPECT_FALSE(dialog.IsIconic());
}

TEST_F(HeadlessDialog, TheFocusStartsOnTheFirstTabStopAndMovesOnFromADisabledControl) {
    CWnd* port = dialog.GetDlgItem(IDC_PORT);
    CWnd* start = dialog.GetDlgItem(IDC_START);
    EXPECT_EQ(CWnd::GetFocus(), port);
    EXPECT_EQ(start->SetFocus(), port);
    EXPECT_EQ(CWnd::GetFocus(), start);
    // Losing its enabling hands the focus to the next tab stop (the stop button is disabled).
    start->EnableWindow(FALSE);
    EXPECT_EQ(CWnd::GetFocus(), dialog.GetDlgItem(IDOK));
    // A disabled control takes no focus.
    start->SetFocus();
    EXPECT_EQ(CWnd::GetFocus(), dialog.GetDlgItem(IDOK));
}

TEST_F(HeadlessDialog, IconsAreStableHandlesAndTheLampSwapsThem) {
    CWinApp app("TestHost");
    const HICON lamp = app.LoadIcon(IDI_LAMP);
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(app.LoadIcon(IDI_LAMP), lamp);
    EXPECT_EQ(app.LoadIcon(reinterpret_cast<LPCTSTR>(static_cast<std::uintptr_t>(IDI_LAMP))), lamp);
    EXPECT_EQ(app.LoadIcon(IDI_NOT_PNG), nullptr);
    EXPECT_EQ(app.LoadIcon(4711), nullptr);

    EXPECT_EQ(dialog.m_ctlLamp.GetIcon(), lamp);
    EXPECT_EQ(dialog.m_ctlLamp.SetIcon(nullptr), lamp);
    EXPECT_EQ(dialog.m_ctlLamp.GetIcon(), nullptr);
    EXPECT_EQ(dialog.SetIcon(lamp, TRUE), nullptr);
    EXPECT_EQ(dialog.GetIcon(TRUE), lamp);
    EXPECT_EQ(dialog.GetIcon(FALSE), nullptr);
    EXPECT_EQ(reinterpret_cast<HICON>(dialog.SendMessage(WM_QUERYDRAGICON)), lamp);
}

TEST_F(HeadlessDialog, TheSystemMenuKeepsWhatTheProgramAppendsUntilReverted) {
    CMenu* menu = dialog.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    const int usual = menu->GetMenuItemCount();
    EXPECT_EQ(menu->GetMenuState(SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED, 0u);
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, 0x10, "关于 TestHost(&A)...");
    EXPECT_EQ(dialog.GetSystemMenu(FALSE), menu);
    EXPECT_EQ(menu->GetMenuItemCount(), usual + 2);
    EXPECT_EQ(dialog.GetSystemMenu(TRUE), nullptr);
    EXPECT_EQ(menu->GetMenuItemCount(), usual);
}

TEST_F(HeadlessDialog, PaintingDrawsNothingButIsObserved) {
    RECT client{};
    dialog.GetClientRect(&client);
    EXPECT_GT(client.right, 0);
    EXPECT_GT(client.bottom, 0);
    std::vector<platform::DrawIconCall> drawn;
    platform::SetDrawIconObserver([&](const platform::DrawIconCall& call) { drawn.push_back(call); });
    {
        CPaintDC dc(&dialog);
        EXPECT_TRUE(dc.DrawIcon(1, 2, dialog.m_ctlLamp.GetIcon()));
        EXPECT_FALSE(dc.DrawIcon(1, 2, nullptr));
    }
    platform::SetDrawIconObserver(nullptr);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].window, dialog.m_hWnd);
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
}

}  // namespace
}  // namespace headlesstest
