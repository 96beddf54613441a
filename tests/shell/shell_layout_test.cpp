// The main dialog and the about box as the user sees them: every control of
// the template where the design puts it (dialog units through the base units
// of 9-point "宋体" or its stand-in), with its kind, text and styles; the
// caption; the first focus and the tab order; the fields' texts at start.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <algorithm>

#include "platform/ui/dialog_units.h"
#include "platform/ui/dialog_window.h"
#include "program_main_dialog.h"
#include "shell/about_dlg.h"
#include "shell/shell_resources.h"
#include "tests/shell/program_expectations.h"
#include "tests/shell/shell_test_support.h"

namespace shelltest {
namespace {

using platform::ControlWnd;

// The platform has one kind for push buttons, so the default button is told apart by asking the
// control.
Kind KindOf(const ControlWnd& control) {
    switch (control.kind()) {
    case ControlWnd::Kind::PushButton: return control.IsDefaultButton() ? Kind::DefaultButton : Kind::PushButton;
    case ControlWnd::Kind::GroupBox: return Kind::GroupBox;
    case ControlWnd::Kind::Edit: return Kind::Edit;
    case ControlWnd::Kind::MultiLineEdit: return Kind::MultiLineEdit;
    case ControlWnd::Kind::Label: return Kind::Label;
    case ControlWnd::Kind::Icon: return Kind::Icon;
    case ControlWnd::Kind::Other: break;
    }
    // Matches no enumerator, so a control of any other kind fails the comparison whatever the
    // design expects.
    return static_cast<Kind>(-1);
}

// Compares a running dialog with its design.
void ExpectDialogAsDesigned(CDialog& dialog, const ExpectedDialog& expected) {
    // Pixel positions depend on the font actually found on the machine, so they are worked out
    // from its base units instead of being written down as numbers.
    const platform::BaseUnits units = platform::DialogBaseUnits(platform::ResolveDialogFontFace("宋体"), 9);
    // A RECT's right and bottom lie just outside the area, so the differences are the width and
    // height that QRect takes.
    auto px = [&](int x, int y, int cx, int cy) {
        const RECT r = platform::DialogUnitsToPixels(units, x, y, cx, cy);
        return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    };

    const platform::DialogTemplate* registered = platform::FindDialogTemplate(expected.templateId);
    // A failed ASSERT leaves only this function, so the caller still goes on to end the dialog.
    // The same holds for the other ASSERTs here and in ExpectTabCycle.
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered->style, expected.style);
    EXPECT_EQ(registered->exStyle, expected.exStyle);
    EXPECT_EQ(registered->fontName, "宋体");
    EXPECT_EQ(registered->pointSize, 9);

    QWidget* window = DialogWidget(dialog);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle().toStdString(), expected.caption);
    // QWidget's size() leaves out the window frame, so the template's extent is compared with the
    // client area.
    EXPECT_EQ(window->size(), px(0, 0, expected.cx, expected.cy).size());
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the dialog must not be resizable";
    // 9 points of 1/72 inch at 96 dots per inch are 9 * 96 / 72 = 12 pixels.
    EXPECT_EQ(QFontInfo(window->font()).pixelSize(), 12) << "9 points at 96 dpi";
    EXPECT_EQ(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint), (expected.style & WS_MINIMIZEBOX) != 0);

    const auto& controls = dialog.Window()->controls();
    // Must hold before the loop, which uses one index for both lists; controls are matched by
    // template order, not by id.
    ASSERT_EQ(controls.size(), expected.controls.size());
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const ControlWnd& control = *controls[i];
        const ExpectedControl& want = expected.controls[i];
        SCOPED_TRACE("control " + std::to_string(i + 1) + " (id " + std::to_string(want.id) + " \"" + want.text +
                     "\")");
        EXPECT_EQ(control.id(), want.id);
        EXPECT_EQ(KindOf(control), want.kind);
        // Only the listed bits have to be present and extra ones are accepted, unlike the dialog's
        // own styles above, which must match exactly.
        EXPECT_EQ(control.style() & want.style, want.style);
        const QRect where = px(want.x, want.y, want.cx, want.cy);
        const QRect geometry = control.widget()->geometry();
        EXPECT_EQ(geometry.topLeft(), where.topLeft());
        if (want.kind == Kind::Icon) {
            // An icon static takes the size of the 32 x 32 icon it shows.
            EXPECT_EQ(geometry.size(), QSize(32, 32));
        } else {
            EXPECT_EQ(geometry.size(), where.size());
        }
        // Edits and icons are left out because their expected text is empty by convention; the
        // main dialog's field texts are compared through initialTexts instead.
        if (want.kind != Kind::Edit && want.kind != Kind::MultiLineEdit && want.kind != Kind::Icon) {
            CString text;
            control.GetWindowText(text);
            EXPECT_EQ(text.str(), want.text);
        }
        EXPECT_TRUE(control.widget()->isVisible());
    }
}

// Tab from the first focus through the enabled tab stops, back to the start.
void ExpectTabCycle(CDialog& dialog, const std::vector<int>& cycle) {
    // The list names the start twice, first and last, so a dialog with a single tab stop 1 is
    // written {1, 1}. An empty list has no front() to read.
    ASSERT_FALSE(cycle.empty());
    EXPECT_EQ(FocusedControlId(), cycle.front()) << "the focus starts on the first tab stop";
    for (std::size_t i = 1; i < cycle.size(); ++i) {
        PressKey(dialog, Qt::Key_Tab);
        EXPECT_EQ(FocusedControlId(), cycle[i]) << "after Tab number " << i;
    }
    // Shift+Tab walks the same way back.
    for (std::size_t i = cycle.size() - 1; i-- > 0;) {
        // Starts from the last entry, where the Tab loop left the focus. With four entries i runs
        // 2, 1, 0, so the walk ends on the first stop again.
        PressKey(dialog, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(FocusedControlId(), cycle[i]) << "after Shift+Tab back to position " << i;
    }
}

TEST(ShellLayout, MainDialogIsBuiltAsDesigned) {
    const ProgramExpectations& program = Program();
    std::unique_ptr<CDialog> dialog = program.makeMainDialog();
    RunModal([&] { return dialog->DoModal(); },
             [&](CDialog& d) {
                 ExpectDialogAsDesigned(d, program.mainDialog);
                 for (const auto& [id, text] : program.initialTexts) {
                     CString shown;
                     d.GetDlgItemText(id, shown);
                     EXPECT_EQ(shown.str(), text) << "field " << id;
                 }
                 // Runs after the texts have been compared, so the key presses cannot influence
                 // that check.
                 ExpectTabCycle(d, program.tabCycle);
                 d.EndDialog(IDCANCEL);
             });
}

// The box is run directly, without the main dialog, so a fault in the system menu does not affect
// this test.
TEST(ShellLayout, AboutBoxIsBuiltAsDesigned) {
    const ProgramExpectations& program = Program();
    CAboutDlg about;
    RunModal([&] { return about.DoModal(); },
             [&](CDialog& d) {
                 ExpectDialogAsDesigned(d, ExpectedAboutBox(program.name));
                 // The icon static shows the application icon.
                 ControlWnd& icon = *d.Window()->controls().front();
                 const HICON shown = reinterpret_cast<HICON>(icon.SendMessage(STM_GETICON));
                 EXPECT_NE(shown, nullptr);
                 EXPECT_EQ(shown, program.app().LoadIcon(128u));
                 // OK is the only tab stop: Tab stays on it.
                 ExpectTabCycle(d, {1, 1});
                 d.EndDialog(IDOK);
             });
}

// The version is held both as four words and as text, and each form is compared separately, so a
// change to one alone is noticed.
TEST(ShellLayout, VersionDataIsOnePointZero) {
    const VersionResource& version = ProgramVersion();
    const WORD expected[4] = {1, 0, 0, 1};
    EXPECT_TRUE(std::equal(expected, expected + 4, version.fileVersion));
    EXPECT_TRUE(std::equal(expected, expected + 4, version.productVersion));
    EXPECT_EQ(version.fileVersionText, "1, 0, 0, 1");
    EXPECT_EQ(version.productVersionText, "1, 0, 0, 1");
    EXPECT_EQ(version.language, 0x0804);
    EXPECT_EQ(version.codePage, 1200);
    EXPECT_EQ(version.internalName, Program().name);
    EXPECT_EQ(version.companyName, "");
}

}  // namespace
}  // namespace shelltest
