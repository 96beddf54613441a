// Appending at the end of a growing multi-line edit the way the client's
// receive box does (length, EM_SETSEL, EM_SCROLLCARET, EM_REPLACESEL): text
// lands at the end, line breaks as the original edit shows them, and the
// appending never copies the whole text.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <string>

#include "platform/ui/dialog_window.h"
#include "tests/ui/ui_test_support.h"

namespace {

using uitest::ControlWidget;
using uitest::RunDialog;

class ReceiveDlg : public CDialog {
public:
    ReceiveDlg() : CDialog(uitest::IDD_CLIENT_LIKE) {}
    CEdit m_ctlReceived;

    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, 1003, m_ctlReceived); }

    void Append(const char* text) {
        const int n = m_ctlReceived.GetWindowTextLength();
        m_ctlReceived.SendMessage(EM_SETSEL, static_cast<WPARAM>(n), n);
        m_ctlReceived.SendMessage(EM_SCROLLCARET, 0, 0);
        m_ctlReceived.SendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
    }
};

TEST(EditAppend, TextGoesToTheEndAndLineBreaksShowAsTheOriginalShowsThem) {
    ReceiveDlg dialog;
    RunDialog(dialog, [](CDialog& d) {
        auto& r = static_cast<ReceiveDlg&>(d);
        auto* box = qobject_cast<QPlainTextEdit*>(ControlWidget(d, 1003));
        r.Append("AT");
        r.Append("\r");  // a CR/LF pair split over two messages is still one line break
        r.Append("\nOK\r\n");
        r.Append("");  // a message whose first byte is zero inserts nothing
        r.Append("中文");
        EXPECT_EQ(box->toPlainText(), QString::fromUtf8("AT\nOK\n中文"));
        // Characters as the edit counts them: a line break is one.
        EXPECT_EQ(r.m_ctlReceived.GetWindowTextLength(), 8);
        EXPECT_EQ(r.m_ctlReceived.LineIndex(2), 6);  // three lines, the last at "中文"
        EXPECT_EQ(r.m_ctlReceived.LineIndex(3), -1);
        CString text;
        r.m_ctlReceived.GetWindowText(text);
        EXPECT_EQ(text, "AT\r\nOK\r\n中文");
        // The user moved the caret to the start: the next message still goes to the end.
        QTextCursor cursor = box->textCursor();
        cursor.setPosition(0);
        box->setTextCursor(cursor);
        r.Append("!");
        EXPECT_TRUE(box->toPlainText().endsWith("!"));
        // A selection is replaced, and -1 reaches the end.
        r.m_ctlReceived.SetSel(0, 2);
        r.m_ctlReceived.ReplaceSel("at");
        r.m_ctlReceived.SetSel(-1, -1);
        r.m_ctlReceived.SetSel(0, -1);
        EXPECT_EQ(box->textCursor().selectionStart(), 0);
        EXPECT_EQ(box->textCursor().selectionEnd(), r.m_ctlReceived.GetWindowTextLength());
        EXPECT_TRUE(box->toPlainText().startsWith("at\n"));
    });
}

TEST(EditAppend, HundredThousandLinesAppendWithoutCopyingTheText) {
    ReceiveDlg dialog;
    RunDialog(
        dialog,
        [](CDialog& d) {
            auto& r = static_cast<ReceiveDlg&>(d);
            auto* box = qobject_cast<QPlainTextEdit*>(ControlWidget(d, 1003));
            const long readsBefore = platform::ControlWnd::WholeTextReads();
            constexpr int kLines = 100000;
            const std::string line = "0123456789 received\r\n";
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < kLines; ++i) r.Append(line.c_str());
            // Generous: a copy of the whole text per append would take far longer (quadratic).
            EXPECT_LT(clock.elapsed(), 240000);
            EXPECT_EQ(platform::ControlWnd::WholeTextReads(), readsBefore);
            EXPECT_EQ(r.m_ctlReceived.GetWindowTextLength(), kLines * static_cast<int>(line.size() - 1));
            EXPECT_EQ(box->document()->blockCount(), kLines + 1);
            // The caret is at the end and the box shows it.
            EXPECT_EQ(box->textCursor().position(), r.m_ctlReceived.GetWindowTextLength());
            EXPECT_GE(box->verticalScrollBar()->value(), box->verticalScrollBar()->maximum() - 1);
            EXPECT_TRUE(box->viewport()->rect().intersects(box->cursorRect()));
        },
        400000);
}

}  // namespace
