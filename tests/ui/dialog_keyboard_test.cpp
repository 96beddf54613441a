// The dialog keyboard of the original platform: first focus, Tab order,
// Enter for the default button, Esc for cancel, and PreTranslateMessage first.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <vector>

#include "platform/ui/dialog_window.h"
#include "tests/ui/ui_test_support.h"

namespace {

using uitest::ControlWidget;
using uitest::PressKey;
using uitest::RunDialog;

// Records the commands and the keys it sees; can eat keys.
class KeyDlg : public CDialog {
public:
    explicit KeyDlg(UINT id) : CDialog(id) {}

    std::vector<int> commands;
    std::vector<MSG> keys;
    WPARAM eatKey = 0;
    int okCount = 0;
    int cancelCount = 0;

    BOOL PreTranslateMessage(MSG* pMsg) override {
        keys.push_back(*pMsg);
        if (eatKey && pMsg->message == WM_KEYDOWN && pMsg->wParam == eatKey) return TRUE;
        return CDialog::PreTranslateMessage(pMsg);
    }
    void OnOK() override { ++okCount; }  // stays open: the test goes on
    void OnCancel() override { ++cancelCount; }

protected:
    afx_msg void OnConnect() { commands.push_back(1004); }
    afx_msg void OnStart() { commands.push_back(1001); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(KeyDlg, CDialog)
ON_BN_CLICKED(1004, OnConnect)
ON_BN_CLICKED(1001, OnStart)
END_MESSAGE_MAP()

int FocusedId(CDialog&) {
    CWnd* focus = CWnd::GetFocus();
    return focus ? focus->GetDlgCtrlID() : 0;
}

TEST(DialogKeyboard, FocusStartsOnTheFirstTabStopAndTabFollowsTheTemplate) {
    KeyDlg dialog(uitest::IDD_CLIENT_LIKE);
    RunDialog(dialog, [](CDialog& d) {
        ASSERT_TRUE(uitest::WaitFor([&] { return FocusedId(d) == IDOK; })) << "focus on " << FocusedId(d);
        // Template order of the tab stops; labels and group boxes are skipped; it wraps.
        const std::vector<int> order = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1008, IDOK, 1000};
        for (int expected : order) {
            PressKey(d, Qt::Key_Tab);
            EXPECT_EQ(FocusedId(d), expected);
        }
        // Shift+Tab goes back, also out of the first one.
        PressKey(d, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(FocusedId(d), IDOK);
        PressKey(d, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(FocusedId(d), 1008);
    });
}

TEST(DialogKeyboard, TabSkipsDisabledControlsAndSelectsTheTextOfEdits) {
    KeyDlg dialog(uitest::IDD_SERVER_LIKE);
    RunDialog(dialog, [](CDialog& d) {
        d.SetDlgItemText(1000, "5050");
        ASSERT_TRUE(uitest::WaitFor([&] { return FocusedId(d) == IDOK; }));
        PressKey(d, Qt::Key_Tab);
        EXPECT_EQ(FocusedId(d), 1000);
        EXPECT_EQ(qobject_cast<QLineEdit*>(ControlWidget(d, 1000))->selectedText(), "5050");
        PressKey(d, Qt::Key_Tab);
        EXPECT_EQ(FocusedId(d), 1001);
        PressKey(d, Qt::Key_Tab);  // 1003 is disabled
        EXPECT_EQ(FocusedId(d), 1009);
        // Disabled at run time: skipped too; enabled again: back in the order.
        d.GetDlgItem(1020)->EnableWindow(FALSE);
        PressKey(d, Qt::Key_Tab);
        EXPECT_EQ(FocusedId(d), IDOK);
        d.GetDlgItem(1020)->EnableWindow(TRUE);
        d.GetDlgItem(1003)->EnableWindow(TRUE);
        PressKey(d, Qt::Key_Tab);
        PressKey(d, Qt::Key_Tab);
        PressKey(d, Qt::Key_Tab);
        EXPECT_EQ(FocusedId(d), 1003);
    });
}

TEST(DialogKeyboard, TabInsideAMultiLineEditMovesOn) {
    KeyDlg dialog(uitest::IDD_CLIENT_LIKE);
    RunDialog(dialog, [](CDialog& d) {
        auto* receive = qobject_cast<QPlainTextEdit*>(ControlWidget(d, 1003));
        d.GetDlgItem(1003)->SetFocus();
        ASSERT_EQ(FocusedId(d), 1003);
        PressKey(d, Qt::Key_Tab);
        EXPECT_EQ(FocusedId(d), 1004);
        EXPECT_FALSE(receive->toPlainText().contains('\t'));
    });
}

struct EnterCase {
    const char* name;
    UINT dialogId;
    int focusId;
    int expectedOk;       // OnOK calls
    int expectedCommand;  // a BN_CLICKED the map saw (0: none)
    bool typesNewline;    // the multi-line edit got a line break instead
};

class EnterTest : public ::testing::TestWithParam<EnterCase> {};

TEST_P(EnterTest, EnterPressesTheDefaultButtonOrTheFocusedOne) {
    const EnterCase& c = GetParam();
    KeyDlg dialog(c.dialogId);
    RunDialog(dialog, [&](CDialog& d) {
        d.GetDlgItem(c.focusId)->SetFocus();
        ASSERT_EQ(FocusedId(d), c.focusId);
        PressKey(d, Qt::Key_Return);
        auto& k = static_cast<KeyDlg&>(d);
        EXPECT_EQ(k.okCount, c.expectedOk);
        if (c.expectedCommand) {
            ASSERT_EQ(k.commands.size(), 1u);
            EXPECT_EQ(k.commands[0], c.expectedCommand);
        } else {
            EXPECT_TRUE(k.commands.empty());
        }
        if (auto* multi = qobject_cast<QPlainTextEdit*>(ControlWidget(d, c.focusId))) {
            EXPECT_EQ(multi->toPlainText().contains('\n'), c.typesNewline);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnterTest,
    ::testing::Values(EnterCase{"InASingleLineEdit", uitest::IDD_CLIENT_LIKE, 1000, 1, 0, false},
                      // ES_WANTRETURN has no effect on a single-line edit.
                      EnterCase{"InAWantReturnSingleLineEdit", uitest::IDD_CLIENT_LIKE, 1002, 1, 0, false},
                      // A multi-line edit without ES_WANTRETURN: the default button too.
                      EnterCase{"InAMultiLineEdit", uitest::IDD_CLIENT_LIKE, 1003, 1, 0, false},
                      EnterCase{"InAWantReturnMultiLineEdit", uitest::IDD_SERVER_LIKE, 1020, 0, 0, true},
                      EnterCase{"OnAFocusedButton", uitest::IDD_CLIENT_LIKE, 1004, 0, 1004, false},
                      EnterCase{"OnTheDefaultButton", uitest::IDD_SERVER_LIKE, IDOK, 1, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DialogKeyboard, EscapeCancelsAndTheCloseBoxToo) {
    KeyDlg dialog(uitest::IDD_CLIENT_LIKE);
    RunDialog(dialog, [](CDialog& d) {
        auto& k = static_cast<KeyDlg&>(d);
        d.GetDlgItem(1000)->SetFocus();
        PressKey(d, Qt::Key_Escape);
        EXPECT_EQ(k.cancelCount, 1);
        uitest::DialogWidget(d)->close();
        EXPECT_EQ(k.cancelCount, 2);
        EXPECT_EQ(k.okCount, 0);
    });
}

TEST(DialogKeyboard, PreTranslateMessageSeesKeysFirstAndCanEatThem) {
    KeyDlg dialog(uitest::IDD_CLIENT_LIKE);
    dialog.eatKey = VK_RETURN;
    RunDialog(dialog, [](CDialog& d) {
        auto& k = static_cast<KeyDlg&>(d);
        d.GetDlgItem(1002)->SetFocus();
        PressKey(d, Qt::Key_Return);
        PressKey(d, Qt::Key_Escape);
        PressKey(d, Qt::Key_Tab);
        PressKey(d, Qt::Key_A);
        ASSERT_EQ(k.keys.size(), 4u);
        const HWND sendBox = ::GetDlgItem(d.m_hWnd, 1002);
        const WPARAM expected[] = {VK_RETURN, VK_ESCAPE, VK_TAB, 'A'};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(k.keys[i].message, WM_KEYDOWN);
            EXPECT_EQ(k.keys[i].wParam, expected[i]);
        }
        EXPECT_EQ(k.keys[0].hwnd, sendBox);
        // Enter was eaten: no OK; Escape was not: cancel ran; the letter was typed.
        EXPECT_EQ(k.okCount, 0);
        EXPECT_EQ(k.cancelCount, 1);
        EXPECT_EQ(k.keys[3].hwnd, ::GetDlgItem(d.m_hWnd, 1003));
    });
}

TEST(DialogKeyboard, OkClosesOnlyAfterASuccessfulExchange) {
    // The plain CDialog: IDOK ends with IDOK, IDCANCEL with IDCANCEL.
    CDialog ok(uitest::IDD_SERVER_LIKE);
    EXPECT_EQ(RunDialog(ok, [](CDialog& d) { PressKey(d, Qt::Key_Return); }), IDOK);
    CDialog cancel(uitest::IDD_SERVER_LIKE);
    EXPECT_EQ(RunDialog(cancel, [](CDialog& d) { PressKey(d, Qt::Key_Escape); }), IDCANCEL);
}

}  // namespace
