// Dialog data exchange: members to controls and back, numbers that do not
// parse (the framework's message, focus back, the exchange stops there), and
// controls bound to control objects.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>

#include "tests/ui/ui_test_support.h"

namespace {

using uitest::ControlWidget;
using uitest::RunDialog;

// Runs a dialog with an address, a port and three texts, and checks what UpdateData moves in each
// direction. RunDialog opens the dialog and hands it to a lambda that plays the user: it sets
// widgets directly or presses keys, then reads the members or the widgets. The exchange runs in
// the order of the DDX calls, and the tests for bad numbers depend on it: fields before the port
// are stored, fields after it are not. RecordingSink collects the message boxes, so they can be
// counted and read.
class FieldsDlg : public CDialog {
public:
    FieldsDlg() : CDialog(uitest::IDD_CLIENT_LIKE) {}

    CEdit m_ctlReceived;
    CString m_strServerAddress = "127.0.0.1";
    UINT m_nServerPort = 5050;
    CString m_strSendText;
    CString m_strReceived;
    CString m_strLinkConfig = "COM1:115200,8,N,1";

    void DoDataExchange(CDataExchange* pDX) override {
        CDialog::DoDataExchange(pDX);
        // Binding comes first; 1003 is used twice, here as a control object and further down as a
        // text.
        DDX_Control(pDX, 1003, m_ctlReceived);
        DDX_Text(pDX, 1000, m_strServerAddress);
        // A text that is no valid number ends an exchange towards the members here, which leaves
        // the fields below with their old values.
        DDX_Text(pDX, 1001, m_nServerPort);
        DDX_Text(pDX, 1002, m_strSendText);
        DDX_Text(pDX, 1003, m_strReceived);
        DDX_Text(pDX, 1008, m_strLinkConfig);
    }
};

// The id must belong to a single-line or a multi-line edit: what is not a QLineEdit is used as a
// QPlainTextEdit without a null check.
QString TextOf(CDialog& d, int id) {
    if (auto* line = qobject_cast<QLineEdit*>(ControlWidget(d, id))) return line->text();
    return qobject_cast<QPlainTextEdit*>(ControlWidget(d, id))->toPlainText();
}

TEST(DataExchange, InitialExchangeShowsTheMembersAndBindsTheControl) {
    FieldsDlg dialog;
    RunDialog(dialog, [](CDialog& d) {
        auto& f = static_cast<FieldsDlg&>(d);
        EXPECT_EQ(TextOf(d, 1000), "127.0.0.1");
        EXPECT_EQ(TextOf(d, 1001), "5050");
        EXPECT_EQ(TextOf(d, 1002), "");
        EXPECT_EQ(TextOf(d, 1008), "COM1:115200,8,N,1");
        ASSERT_EQ(f.m_ctlReceived.m_hWnd, ::GetDlgItem(d.m_hWnd, 1003));
        // Messages to the bound object act on the control.
        f.m_ctlReceived.SetWindowText("绑定");
        EXPECT_EQ(TextOf(d, 1003), QString::fromUtf8("绑定"));
        // Reading back copies the controls into the members.
        qobject_cast<QLineEdit*>(ControlWidget(d, 1002))->setText(QString::fromUtf8("你好 AT"));
        EXPECT_TRUE(d.UpdateData(TRUE));
        EXPECT_EQ(f.m_strSendText, "你好 AT");
        EXPECT_EQ(f.m_strReceived, "绑定");
    });
    // Destroying the dialog object leaves nothing behind; the bound object held the handle only.
    EXPECT_FALSE(IsWindow(dialog.m_ctlReceived.m_hWnd));
}

// The value counts only when ok is true; after a failed parse the member is expected to keep its
// initial 5050 instead.
struct NumberCase {
    const char* text;
    bool ok;
    UINT value;
};

class NumberFieldTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberFieldTest, UnsignedFieldParsesOrStopsTheExchange) {
    const NumberCase& c = GetParam();
    uitest::RecordingSink boxes;
    FieldsDlg dialog;
    RunDialog(dialog, [&](CDialog& d) {
        auto& f = static_cast<FieldsDlg&>(d);
        qobject_cast<QLineEdit*>(ControlWidget(d, 1000))->setText("10.0.0.9");
        qobject_cast<QLineEdit*>(ControlWidget(d, 1001))->setText(QString::fromUtf8(c.text));
        qobject_cast<QLineEdit*>(ControlWidget(d, 1002))->setText("later field");
        qobject_cast<QLineEdit*>(ControlWidget(d, 1008))->setText("COM2:9600,8,N,1");
        // Focus starts away from the port field, so finding it on 1001 afterwards shows that the
        // failed exchange moved it.
        d.GetDlgItem(IDOK)->SetFocus();
        EXPECT_EQ(d.UpdateData(TRUE), c.ok ? TRUE : FALSE);
        EXPECT_EQ(f.m_strServerAddress, "10.0.0.9");  // before the number: exchanged
        if (c.ok) {
            EXPECT_EQ(f.m_nServerPort, c.value);
            EXPECT_EQ(f.m_strSendText, "later field");
            EXPECT_EQ(f.m_strLinkConfig, "COM2:9600,8,N,1");
            EXPECT_TRUE(boxes.Boxes().empty());
            return;
        }
        // The message, the focus back on the field with its text selected, the rest untouched.
        const auto shown = boxes.Boxes();
        // Stops the lambda here when the count is wrong, because the next checks read the first
        // box.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "请输入一个正整数。");
        EXPECT_EQ(shown[0].caption, "Zavtest");
        EXPECT_EQ(shown[0].type, MB_ICONEXCLAMATION);
        CWnd* focus = CWnd::GetFocus();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->GetDlgCtrlID(), 1001);
        EXPECT_EQ(qobject_cast<QLineEdit*>(ControlWidget(d, 1001))->selectedText(), QString::fromUtf8(c.text));
        EXPECT_EQ(f.m_nServerPort, 5050u);
        EXPECT_EQ(f.m_strSendText, "");
        EXPECT_EQ(f.m_strLinkConfig, "COM1:115200,8,N,1");
    });
}

// The limits of a 32-bit unsigned value are covered on both sides: 4294967295 is the largest that
// fits, 4294967296 is one too many. White space around the digits and a plus sign are accepted; an
// empty text, a minus sign, inner blanks, trailing letters and full-width digits are refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, NumberFieldTest,
    ::testing::Values(NumberCase{"8080", true, 8080}, NumberCase{"0", true, 0}, NumberCase{" 42\t", true, 42},
                      NumberCase{"+7", true, 7}, NumberCase{"4294967295", true, 4294967295u},
                      NumberCase{"4294967296", false, 0}, NumberCase{"99999999999999999999999", false, 0},
                      NumberCase{"", false, 0}, NumberCase{"abc", false, 0}, NumberCase{"12a", false, 0},
                      NumberCase{"-1", false, 0}, NumberCase{"1 2", false, 0}, NumberCase{"５０", false, 0}));

// Enter presses the default button twice. The first time "port" does not parse, so one box appears
// and the dialog stays; the second time "6" parses, and the dialog ends with IDOK and the port
// stored.
TEST(DataExchange, OkWithABadFieldKeepsTheDialogOpenUntilItIsMended) {
    uitest::RecordingSink boxes;
    FieldsDlg dialog;
    const INT_PTR result = RunDialog(dialog, [&](CDialog& d) {
        qobject_cast<QLineEdit*>(ControlWidget(d, 1001))->setText("port");
        d.GetDlgItem(IDOK)->SetFocus();
        uitest::PressKey(d, Qt::Key_Return);
        EXPECT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_TRUE(uitest::DialogWidget(d)->isVisible());
        // The focus is on the port field now; typing replaces the selected text.
        uitest::PressKey(d, Qt::Key_6);
        EXPECT_EQ(TextOf(d, 1001), "6");
        uitest::PressKey(d, Qt::Key_Return);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog.m_nServerPort, 6u);
}

TEST(DataExchange, ExchangeToControlsLeavesAnUnchangedFieldAlone) {
    FieldsDlg dialog;
    RunDialog(dialog, [](CDialog& d) {
        auto* link = qobject_cast<QLineEdit*>(ControlWidget(d, 1008));
        // The cursor serves as the probe: QLineEdit::setText would move it to the end, position 17
        // for this text, so finding it still at 4 shows that the equal text was not written again.
        link->setCursorPosition(4);
        d.UpdateData(FALSE);
        EXPECT_EQ(link->cursorPosition(), 4);
        auto& f = static_cast<FieldsDlg&>(d);
        f.m_nServerPort = 7;
        f.m_strLinkConfig = "COM3:9600,7,E,2";
        d.UpdateData(FALSE);
        EXPECT_EQ(TextOf(d, 1001), "7");
        EXPECT_EQ(TextOf(d, 1008), "COM3:9600,7,E,2");
    });
}

}  // namespace
