// A dialog built from its template: every control where the template puts it,
// through the dialog font's base units, with the kind and styles it asks for.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "platform/ui/dialog_units.h"
#include "platform/ui/dialog_window.h"
#include "tests/ui/ui_test_support.h"

namespace {

using uitest::ControlWidget;
using uitest::DialogWidget;
using uitest::RunDialog;

// Checks the way from a dialog template to widgets on the screen. A font face gives base units,
// the units turn template coordinates into pixels through MulDiv, and the layout tests repeat that
// sum for each item and compare it with the real widget. Further tests look at the styles of
// single controls, the glyphs of the font and the results of DoModal. Tests that use fonts or
// templates before a dialog runs call uitest::App() first.
TEST(DialogUnits, BaseUnitsComeFromTheDialogFontLikeTheOriginalPlatform) {
    uitest::App();
    const std::string face = platform::ResolveDialogFontFace("宋体");
    // "宋体" is not on this machine; the Song face AR PL UMing CN stands in for
    // it with the same metrics: 6 x 12 base units at 9 points.
    EXPECT_EQ(face, "AR PL UMing CN");
    EXPECT_EQ(platform::DialogBaseUnits(face, 9).x, 6);
    EXPECT_EQ(platform::DialogBaseUnits(face, 9).y, 12);
    QFont font(QString::fromStdString(face));
    // 9 points are 12 pixels at 96 dots per inch, so this font can be measured against the units
    // computed for 9 points.
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const platform::BaseUnits units = platform::DialogBaseUnits(face, 9);
    // The mean width of the 52 letters, rounded: dividing by 26 gives twice the mean, and adding
    // one before halving rounds it. With letters 6 pixels wide, 312 / 26 = 12 and (12 + 1) / 2 =
    // 6.
    EXPECT_EQ(units.x, (letters / 26 + 1) / 2);
    EXPECT_EQ(units.y, metrics.ascent() + metrics.descent());
    // And the conversion of a rectangle: MulDiv of each value, rounded.
    const RECT r = platform::DialogUnitsToPixels(platform::BaseUnits{6, 12}, 362, 34, 50, 14);
    // Horizontal values are scaled by 6/4 and vertical ones by 12/8: 362 * 6 / 4 = 543 and 34 * 12
    // / 8 = 51. The size is converted on its own, not as a difference of converted edges.
    EXPECT_EQ(r.left, 543);
    EXPECT_EQ(r.top, 51);
    EXPECT_EQ(r.right - r.left, 75);
    EXPECT_EQ(r.bottom - r.top, 21);
}

// Halves move away from zero on both sides: 5 * 1 / 2 = 2.5 gives 3, and -2.5 gives -3. Other
// fractions go to the nearest number, as 9 * 13 / 8 = 14.625 gives 15. A zero denominator yields
// -1 instead of a division.
TEST(DialogUnits, MulDivRoundsHalfAwayFromZero) {
    struct Case {
        int number, numerator, denominator, expected;
    };
    for (const Case& c :
         std::vector<Case>{{5, 1, 2, 3}, {4, 1, 2, 2}, {-5, 1, 2, -3}, {7, 6, 4, 11}, {9, 13, 8, 15}, {1, 1, 0, -1}})
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << "*" << c.numerator << "/" << c.denominator;
}

// The parameter is the id of a dialog template.
class LayoutTest : public ::testing::TestWithParam<UINT> {};

TEST_P(LayoutTest, EveryControlSitsWhereTheTemplatePutsIt) {
    uitest::App();
    // The result is dereferenced at once, so each id in the parameter list must have a template.
    const platform::DialogTemplate& t = *platform::FindDialogTemplate(GetParam());
    const platform::BaseUnits units = platform::DialogBaseUnits(t);
    CDialog dialog(GetParam());
    RunDialog(dialog, [&](CDialog& d) {
        QWidget* window = DialogWidget(d);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle().toStdString(), t.caption);
        EXPECT_EQ(window->width(), MulDiv(t.cx, units.x, 4));
        EXPECT_EQ(window->height(), MulDiv(t.cy, units.y, 8));
        // Fixed size: not resizable; minimise and maximise boxes when the template asks for them.
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
        EXPECT_EQ(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint), (t.style & WS_MINIMIZEBOX) != 0);
        EXPECT_EQ(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint), (t.style & WS_MAXIMIZEBOX) != 0);
        EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        EXPECT_EQ(QFontInfo(window->font()).pixelSize(), 12);
        // The controls, in template order.
        const auto& controls = d.Window()->controls();
        // The loop uses one index for both lists, so it may only run when they have the same
        // length.
        ASSERT_EQ(controls.size(), t.items.size());
        std::size_t index = 0;
        for (; index < controls.size(); ++index) {
            const platform::DialogItemTemplate& item = t.items[index];
            QWidget* widget = controls[index]->widget();
            SCOPED_TRACE(item.text + " id " + std::to_string(item.id));
            ASSERT_EQ(widget->parentWidget(), window);
            const QRect g = widget->geometry();
            EXPECT_EQ(g.x(), MulDiv(item.x, units.x, 4));
            EXPECT_EQ(g.y(), MulDiv(item.y, units.y, 8));
            // The SS_ bits have this meaning only for the class STATIC; in other classes the same
            // bits are other styles, hence the class check. A static without an icon id keeps the
            // size from the template and is checked in the other branch.
            if ((item.style & SS_TYPEMASK) == SS_ICON && item.windowClass == "STATIC" && item.iconId) {
                // An icon static takes its icon's size.
                EXPECT_EQ(g.size(), QSize(32, 32));
            } else {
                EXPECT_EQ(g.width(), MulDiv(item.cx, units.x, 4));
                EXPECT_EQ(g.height(), MulDiv(item.cy, units.y, 8));
            }
            EXPECT_TRUE(widget->isVisible());
        }
        EXPECT_EQ(index, t.items.size());
    });
}

INSTANTIATE_TEST_SUITE_P(TestTemplates, LayoutTest,
                         ::testing::Values(uitest::IDD_CLIENT_LIKE, uitest::IDD_SERVER_LIKE));

TEST(DialogControls, StylesOfTheTemplateAreHonoured) {
    CDialog dialog(uitest::IDD_SERVER_LIKE);
    RunDialog(dialog, [](CDialog& d) {
        auto* number = qobject_cast<QLineEdit*>(ControlWidget(d, 1000));
        ASSERT_NE(number, nullptr);
        // Digits only: a letter typed into the field does not get in.
        number->setFocus();
        number->clear();
        // Real key events are needed here, since setText would bypass a filter on typed
        // characters. The "a" and the "x" are dropped, which leaves 505.
        QTest::keyClicks(number, "5a0x5");
        EXPECT_EQ(number->text(), "505");
        EXPECT_FALSE(number->isReadOnly());

        auto* status = qobject_cast<QLineEdit*>(ControlWidget(d, 1009));
        ASSERT_NE(status, nullptr);
        EXPECT_TRUE(status->isReadOnly());
        // A read-only edit takes the dialog's background colour, while the editable one next
        // checked must differ from it.
        EXPECT_EQ(status->palette().color(QPalette::Base), uitest::DialogWidget(d)->palette().color(QPalette::Window));
        EXPECT_NE(number->palette().color(QPalette::Base), status->palette().color(QPalette::Base));

        auto* stop = qobject_cast<QPushButton*>(ControlWidget(d, 1003));
        ASSERT_NE(stop, nullptr);
        EXPECT_FALSE(stop->isEnabled());
        // The disabled state must read the same through the window interface as through the Qt
        // widget.
        EXPECT_FALSE(d.GetDlgItem(1003)->IsWindowEnabled());
        auto* exitButton = qobject_cast<QPushButton*>(ControlWidget(d, IDOK));
        ASSERT_NE(exitButton, nullptr);
        EXPECT_TRUE(exitButton->isDefault());
        EXPECT_EQ(exitButton->text(), QString::fromUtf8("退出"));

        auto* lamp = qobject_cast<QLabel*>(ControlWidget(d, 1012));
        ASSERT_NE(lamp, nullptr);
        EXPECT_FALSE(lamp->pixmap().isNull());
        // The pixel at (16, 16) lies in the middle of a 32 by 32 icon, so this also shows that the
        // right picture was loaded.
        EXPECT_EQ(lamp->pixmap().toImage().pixelColor(16, 16), QColor(Qt::red));
        // An icon static without an icon shows nothing.
        auto* empty = qobject_cast<QLabel*>(ControlWidget(d, 1013));
        ASSERT_NE(empty, nullptr);
        EXPECT_TRUE(empty->pixmap().isNull());

        auto* frame = ControlWidget(d, IDC_STATIC);  // the first static: the label
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(DialogWidget(d)->isVisible());
    });
}

TEST(DialogControls, ClientLikeEditsAndGroupBoxes) {
    CDialog dialog(uitest::IDD_CLIENT_LIKE);
    RunDialog(dialog, [](CDialog& d) {
        auto* receive = qobject_cast<QPlainTextEdit*>(ControlWidget(d, 1003));
        ASSERT_NE(receive, nullptr);
        EXPECT_FALSE(receive->isReadOnly());
        EXPECT_EQ(receive->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(receive->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        // With this set, Tab moves the focus on and is not typed into the text.
        EXPECT_TRUE(receive->tabChangesFocus());
        // Group boxes show their captions and let clicks through to the dialog.
        int captions = 0;
        for (QGroupBox* box : DialogWidget(d)->findChildren<QGroupBox*>()) {
            // Counting matters because the checks in this loop would also pass with no group box
            // at all; a total of 2 proves that both captions were found.
            if (box->title() == QString::fromUtf8("接收数据") || box->title() == QString::fromUtf8("设置")) ++captions;
            EXPECT_TRUE(box->testAttribute(Qt::WA_TransparentForMouseEvents));
            EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
        }
        EXPECT_EQ(captions, 2);
        // A label without word wrap keeps its text on one line.
        for (QLabel* label : DialogWidget(d)->findChildren<QLabel*>()) {
            if (label->text() == QString::fromUtf8("服务器IP地址")) {
                EXPECT_FALSE(label->wordWrap());
            }
        }
    });
}

TEST(DialogControls, ChineseTextRendersWithGlyphs) {
    uitest::App();
    const std::string face = platform::ResolveDialogFontFace("宋体");
    QFont font(QString::fromStdString(face));
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    for (const char* text : {"退出", "服务器IP地址", "接收数据", "请输入一个正整数。"}) {
        // Goes through the text one QChar at a time, which is enough because each of these
        // characters is a single UTF-16 unit.
        for (QChar c : QString::fromUtf8(text)) EXPECT_TRUE(metrics.inFont(c)) << text;
    }
}

// An id without a template makes DoModal return -1, apart from any code passed to EndDialog, and
// the object is left without a window handle.
TEST(DialogModal, MissingTemplateFailsWithMinusOne) {
    uitest::App();
    CDialog dialog(4711);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(DialogModal, EndDialogReturnsItsCodeAndTheWindowGoes) {
    CDialog dialog(uitest::IDD_SERVER_LIKE);
    // Kept outside the dialog because m_hWnd is null again once RunDialog returns; the copy allows
    // asking whether the old window is really gone.
    HWND handle = nullptr;
    const INT_PTR result = RunDialog(dialog, [&](CDialog& d) {
        handle = d.m_hWnd;
        EXPECT_TRUE(IsWindow(handle));
        d.EndDialog(42);
    });
    EXPECT_EQ(result, 42);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

}  // namespace
