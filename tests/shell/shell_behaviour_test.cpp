// The shell's part of the main dialog: the about entry of the system menu, the
// system commands, the window's icons, the minimised drawing, and the
// framework's check of a number field when the dialog is left with OK.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "platform/core/string_table.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/inspect.h"
#include "program_main_dialog.h"
#include "tests/shell/program_expectations.h"
#include "tests/shell/shell_test_support.h"

namespace shelltest {
namespace {

// Differs from IDOK (1) and IDCANCEL (2), so when DoModal returns it, the main dialog was still
// open at the end of the body and the command under test had not closed it.
constexpr INT_PTR kEndedByTest = 77;

// The -1 for a missing menu differs from the 0 of an empty one, and either value stops a caller
// that asserts a plain count above 0.
int SystemMenuItemCount(CDialog& dialog) {
    CMenu* menu = dialog.GetSystemMenu(FALSE);
    return menu ? menu->GetMenuItemCount() : -1;
}

// The system menu of a plain dialog on the same template: what the window
// system gives before the program adds anything.
int PlainSystemMenuItemCount() {
    // The base count is measured at run time instead of being written down, so the tests hold
    // whatever number of items the window system supplies.
    CDialog plain(102);
    // Keeps its -1 if the dialog never shows, because the body that sets it then does not run.
    int count = -1;
    RunModal([&] { return plain.DoModal(); },
             [&](CDialog& d) {
                 count = SystemMenuItemCount(d);
                 d.EndDialog(IDCANCEL);
             });
    return count;
}

// Positions are counted from the plain menu's size: the separator is at plain, the about entry at
// plain + 1 and the program's own items from plain + 2. With 7 plain items and one own item the
// menu must have 10, at indexes 0 to 9.
TEST(ShellSystemMenu, MainDialogAppendsSeparatorAndAboutEntry) {
    const int plain = PlainSystemMenuItemCount();
    ASSERT_GT(plain, 0);
    std::unique_ptr<CDialog> dialog = Program().makeMainDialog();
    RunModal([&] { return dialog->DoModal(); },
             [&](CDialog& d) {
                 CMenu* menu = d.GetSystemMenu(FALSE);
                 ASSERT_NE(menu, nullptr);
                 const auto& own = Program().ownSystemMenuItems;
                 const auto& items = menu->Items();
                 // The size is checked before any indexing, since the lines below would read past
                 // the end of a shorter menu. The dialog is ended before the early return;
                 // otherwise its modal loop would go on until RunModal's watchdog fires.
                 if (static_cast<int>(items.size()) != plain + 2 + static_cast<int>(own.size())) {
                     ADD_FAILURE() << "the system menu has " << items.size() << " items";
                     d.EndDialog(IDCANCEL);
                     return;
                 }
                 EXPECT_TRUE(items[plain].flags & MF_SEPARATOR);
                 EXPECT_EQ(items[plain + 1].id, 0x0010u);
                 EXPECT_EQ(items[plain + 1].text, "关于 " + Program().name + "(&A)...");
                 EXPECT_FALSE(items[plain + 1].flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED));
                 // The program's own items follow the shell's.
                 for (std::size_t i = 0; i < own.size(); ++i)
                     EXPECT_EQ(items[plain + 2 + i].text, own[i]) << "item " << plain + 2 + i;
                 d.EndDialog(IDCANCEL);
             });
}

// Replaces the string table for one test and puts the program's back afterwards.
class StringTableOverride {
public:
    explicit StringTableOverride(std::map<UINT, std::string> table) {
        // Only these two ids are saved, so only they are handed back by the destructor; a program
        // string under another id would have to be added here. An id that is missing now is not
        // saved and so stays missing afterwards.
        for (UINT id : {101u, 103u}) {
            std::string text;
            if (platform::LookupString(id, text)) m_saved[id] = text;
        }
        platform::SetStringTable(std::move(table));
    }
    ~StringTableOverride() { platform::SetStringTable(m_saved); }

private:
    std::map<UINT, std::string> m_saved;
};

// Without a usable string 101 both the entry and its separator must be left out, so the count is
// two below the normal case: the plain items plus the program's own. String 103 stays in both
// tables so that only string 101 varies.
TEST(ShellSystemMenu, EmptyOrMissingAboutStringAddsNothing) {
    const int plain = PlainSystemMenuItemCount();
    ASSERT_GT(plain, 0);
    const std::vector<std::pair<const char*, std::map<UINT, std::string>>> tables = {
        {"string 101 empty", {{101, ""}, {103, "Windows 通信端口初始化失败。"}}},
        {"string 101 missing", {{103, "Windows 通信端口初始化失败。"}}},
    };
    for (const auto& [what, table] : tables) {
        SCOPED_TRACE(what);
        // Declared before the dialog and therefore destroyed after it, so the replaced table is in
        // force for the dialog's whole life.
        StringTableOverride override(table);
        std::unique_ptr<CDialog> dialog = Program().makeMainDialog();
        RunModal([&] { return dialog->DoModal(); },
                 [&](CDialog& d) {
                     EXPECT_EQ(SystemMenuItemCount(d), plain + static_cast<int>(Program().ownSystemMenuItems.size()))
                         << "neither separator nor entry";
                     d.EndDialog(IDCANCEL);
                 });
    }
}

// How an about box that opens is closed by the user.
enum class CloseBy { Enter, Escape, CloseBox };
// What a command must lead to, told by two things: the captions ModalCloser recorded and the value
// DoModal returned. The about box gives one caption and kEndedByTest, nothing gives no caption and
// kEndedByTest, and a closed main dialog gives no caption and IDCANCEL.
enum class Outcome { AboutBox, Nothing, MainDialogCloses };

// Closes every dialog window other than the main one as soon as it shows,
// recording its caption; runs inside any nested modal loop.
class ModalCloser {
public:
    // Works from a timer because the code that opens a modal box is blocked until the box closes;
    // the timer still fires, since the nested loop delivers its events. The constructor starts it,
    // so the object must exist before the box is opened.
    ModalCloser(QWidget* mainWindow, CloseBy how) {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this, mainWindow, how] {
            for (QWidget* w : OtherDialogWindows(mainWindow)) {
                // A window skipped here is looked at again on the next tick, 20 ms later.
                if (!w->isActiveWindow() && !w->focusWidget()) continue;  // not ready for keys yet
                // Recorded on every attempt, so a box that survives the first key or close appears
                // twice and fails the comparison with a single caption.
                captions.push_back(w->windowTitle().toStdString());
                // Keys go to the focused child, as they would from a real keyboard, and to the
                // window itself only when no child has the focus.
                QWidget* target = w->focusWidget() ? w->focusWidget() : w;
                switch (how) {
                case CloseBy::Enter: QTest::keyClick(target, Qt::Key_Return); break;
                case CloseBy::Escape: QTest::keyClick(target, Qt::Key_Escape); break;
                case CloseBy::CloseBox: w->close(); break;
                }
            }
        });
        m_timer.start();
    }
    std::vector<std::string> captions;

private:
    // Declared after captions and so destroyed before it: the lambda that appends to captions
    // cannot run once the list is gone.
    QTimer m_timer;
};

// Each case runs a new main dialog, sends it one system command, and then judges the outcome from
// the recorded captions and the modal result, after the dialog has ended.
TEST(ShellSystemCommand, AboutCommandsOpenTheAboutBoxOthersGoToDefaultProcessing) {
    struct Case {
        UINT command;
        Outcome outcome;
        CloseBy closeBy;
    };
    // The low four bits of a system command do not count: 0x0013 and 0x001F masked with 0xFFF0
    // both give 0x0010, the about entry, while 0x0020 is the first value beyond that range.
    // Together the three about cases also cover the three ways of closing the box. In the last two
    // cases closeBy matters only if a box opens by mistake.
    const std::vector<Case> cases = {
        {0x0010, Outcome::AboutBox, CloseBy::Enter},
        {0x0013, Outcome::AboutBox, CloseBy::Escape},
        {0x001F, Outcome::AboutBox, CloseBy::CloseBox},
        {0x0020, Outcome::Nothing, CloseBy::Escape},
        {0xF060 /* SC_CLOSE */, Outcome::MainDialogCloses, CloseBy::Escape},
    };
    const ProgramExpectations& program = Program();
    for (const Case& c : cases) {
        SCOPED_TRACE("system command " + std::to_string(c.command));
        std::unique_ptr<CDialog> dialog = program.makeMainDialog();
        std::vector<std::string> captions;
        const long long result = RunModal([&] { return dialog->DoModal(); },
                                          [&](CDialog& d) {
                                              ModalCloser closer(DialogWidget(d), c.closeBy);
                                              // SendMessage returns only when the command has been
                                              // handled, which for the about box includes its
                                              // whole modal loop. The closer therefore has to be
                                              // running already, and its captions are complete
                                              // afterwards.
                                              d.SendMessage(WM_SYSCOMMAND, c.command, 0);
                                              captions = closer.captions;
                                              // The command itself has to end the dialog here.
                                              // Calling EndDialog as well would hide whether the
                                              // IDCANCEL checked below came from the command.
                                              if (c.outcome == Outcome::MainDialogCloses) return;
                                              // Back in the main window, with nothing changed.
                                              EXPECT_TRUE(DialogWidget(d) && DialogWidget(d)->isVisible());
                                              for (const auto& [id, text] : program.initialTexts) {
                                                  CString shown;
                                                  d.GetDlgItemText(id, shown);
                                                  EXPECT_EQ(shown.str(), text) << "field " << id;
                                              }
                                              d.EndDialog(kEndedByTest);
                                          });
        switch (c.outcome) {
        case Outcome::AboutBox:
            EXPECT_EQ(captions, std::vector<std::string>{"关于 " + program.name});
            EXPECT_EQ(result, kEndedByTest);
            break;
        case Outcome::Nothing:
            EXPECT_TRUE(captions.empty());
            EXPECT_EQ(result, kEndedByTest);
            break;
        case Outcome::MainDialogCloses:
            EXPECT_TRUE(captions.empty());
            EXPECT_EQ(result, IDCANCEL);
            break;
        }
    }
}

TEST(ShellIcons, WindowCarriesTheApplicationIconBigAndSmall) {
    // The checks below compare handles, not pictures, so they rely on LoadIcon giving the same
    // handle each time for the same id.
    const HICON appIcon = Program().app().LoadIcon(128u);
    ASSERT_NE(appIcon, nullptr);
    std::unique_ptr<CDialog> dialog = Program().makeMainDialog();
    RunModal([&] { return dialog->DoModal(); },
             [&](CDialog& d) {
                 EXPECT_EQ(d.GetIcon(TRUE), appIcon);
                 EXPECT_EQ(d.GetIcon(FALSE), appIcon);
                 EXPECT_EQ(reinterpret_cast<HICON>(d.SendMessage(WM_QUERYDRAGICON)), appIcon);
                 const QIcon shown = DialogWidget(d)->windowIcon();
                 EXPECT_FALSE(shown.isNull());
                 const QList<QSize> sizes = shown.availableSizes();
                 for (int size : {16, 32, 48, 64, 128}) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
                 d.EndDialog(IDCANCEL);
             });
}

// The main dialog as a minimised window: the window system reports it iconic
// with a client area of the given size (a minimised window's client area is
// tiny, which an offscreen test cannot produce by minimising).
class MinimisedMainDialog : public MainDialog {
public:
    bool iconic = true;
    RECT client{0, 0, 0, 0};
    std::vector<UINT> trace;  // WM_ICONERASEBKGND, then 0 for each DrawIcon

    // Answers the iconic and client-area queries from the fields above and leaves everything else
    // to the real dialog. The erase message is noted before it is passed on, so its place in the
    // trace comes before any drawing that follows.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_FW_ISICONIC) return iconic ? TRUE : FALSE;
        if (message == WM_FW_GETCLIENTRECT) {
            *reinterpret_cast<RECT*>(lParam) = client;
            return TRUE;
        }
        if (message == WM_ICONERASEBKGND) trace.push_back(message);
        return MainDialog::WindowProc(message, wParam, lParam);
    }
};

TEST(ShellIcons, MinimisedWindowDrawsTheIconCentredTruncatingTowardZero) {
    struct Case {
        int width, height;
        int x, y;
    };
    // Each coordinate is (extent - 32 + 1) / 2 in integer division. The last case gives 129 / 2 =
    // 64 across and -7 / 2 = -3 down, where rounding downward would give -4.
    const std::vector<Case> cases = {
        {36, 36, 2, 2},    // (36 - 32 + 1) / 2
        {0, 0, -15, -15},  // (0 - 32 + 1) / 2 = -31 / 2, toward zero
        {30, 33, 0, 1},    // -1 / 2 is 0, not -1
        {160, 24, 64, -3},
    };
    const HICON appIcon = Program().app().LoadIcon(128u);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        MinimisedMainDialog dialog;
        dialog.client = RECT{0, 0, c.width, c.height};
        std::vector<platform::DrawIconCall> draws;
        RunModal([&] { return dialog.DoModal(); },
                 [&](CDialog& d) {
                     dialog.trace.clear();  // the window's own first paint may already have run
                     // The observer refers to locals of this test, so it is installed only around
                     // the one WM_PAINT and the previous one is put back before the dialog ends.
                     auto previous = platform::SetDrawIconObserver([&](const platform::DrawIconCall& call) {
                         draws.push_back(call);
                         dialog.trace.push_back(0);
                     });
                     d.SendMessage(WM_PAINT);
                     platform::SetDrawIconObserver(previous);
                     d.EndDialog(IDCANCEL);
                 });
        // Stops here unless there was exactly one drawing, because draws[0] is read next.
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].x, c.x);
        EXPECT_EQ(draws[0].y, c.y);
        EXPECT_EQ(draws[0].icon, appIcon);
        EXPECT_EQ(dialog.trace, (std::vector<UINT>{WM_ICONERASEBKGND, 0})) << "background erased first";
    }
}

// Uses the same 36 x 36 client area as the first minimised case, so only the iconic answer differs
// and only it can account for the missing icon.
TEST(ShellIcons, WindowThatIsNotMinimisedPaintsNormallyWithoutTheIcon) {
    MinimisedMainDialog dialog;
    dialog.iconic = false;
    dialog.client = RECT{0, 0, 36, 36};
    int draws = 0;
    RunModal([&] { return dialog.DoModal(); },
             [&](CDialog& d) {
                 dialog.trace.clear();
                 auto previous = platform::SetDrawIconObserver([&](const platform::DrawIconCall&) { ++draws; });
                 d.SendMessage(WM_PAINT);
                 // Unlike update(), repaint() paints at once, so an icon drawn on this path would
                 // still be counted before the observer is removed.
                 DialogWidget(d)->repaint();
                 platform::SetDrawIconObserver(previous);
                 d.EndDialog(IDCANCEL);
             });
    EXPECT_EQ(draws, 0);
    EXPECT_TRUE(dialog.trace.empty());
}

TEST(ShellNumberField, OkWithAFieldThatIsNotANumberKeepsTheDialogOpen) {
    const ProgramExpectations& program = Program();
    for (const char* typed : {"", "abc"}) {
        SCOPED_TRACE(std::string("typed \"") + typed + "\"");
        // A new sink for each input, so the single box expected below belongs to this input alone.
        RecordingSink sink;
        std::unique_ptr<CDialog> dialog = program.makeMainDialog();
        const long long result = RunModal([&] { return dialog->DoModal(); },
                                          [&](CDialog& d) {
                                              // GotoDlgCtrl moves the focus and selects an edit's
                                              // whole text, which is why one Backspace empties the
                                              // field. For the input "" nothing is typed after
                                              // that, and the field is left empty.
                                              d.GotoDlgCtrl(d.GetDlgItem(program.numberField));
                                              ASSERT_EQ(FocusedControlId(), program.numberField);
                                              PressKey(d, Qt::Key_Backspace);  // the whole text was selected
                                              TypeText(d, QString::fromUtf8(typed));
                                              PressKey(d, Qt::Key_Return);  // the default button: OK
                                              ASSERT_EQ(sink.Boxes().size(), 1u);
                                              EXPECT_EQ(sink.Boxes()[0].text, "请输入一个正整数。");
                                              EXPECT_EQ(sink.Boxes()[0].caption, program.name);
                                              // Still open, with the focus back on the field.
                                              EXPECT_TRUE(DialogWidget(d)->isVisible());
                                              EXPECT_EQ(FocusedControlId(), program.numberField);
                                              // Cancelling does not check the fields, so the
                                              // dialog can be left although the number is still
                                              // invalid; the IDCANCEL below confirms it.
                                              PressKey(d, Qt::Key_Escape);
                                          });
        EXPECT_EQ(result, IDCANCEL);
    }
}

}  // namespace
}  // namespace shelltest
