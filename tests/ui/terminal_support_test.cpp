// What the dialog framework offers a terminal window: submenus and check
// marks in the system menu (real popups), the application's profile, the file
// dialog in Chinese, and cutting the oldest text of a growing edit without
// copying it.
#include <gtest/gtest.h>

#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/dialog_window.h"
#include "tests/support/file_dialog_answer.h"
#include "tests/ui/ui_test_support.h"

namespace {

using uitest::ControlWidget;
using uitest::DialogWidget;
using uitest::RunDialog;

// The three choices must stay in rising order with kToggle outside their range, because
// OnSysCommand recognises them by testing from kCommandA to kCommandC.
constexpr UINT kCommandA = 0x0110, kCommandB = 0x0120, kCommandC = 0x0130, kToggle = 0x0150;

class MenuDlg : public CDialog {
public:
    MenuDlg() : CDialog(uitest::IDD_CLIENT_LIKE) {}
    std::vector<UINT> commands;

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        CMenu sub;
        sub.CreatePopupMenu();
        sub.AppendMenu(MF_STRING, kCommandA, "甲(&A)");
        sub.AppendMenu(MF_STRING, kCommandB, "乙(&B)");
        sub.AppendMenu(MF_STRING, kCommandC, "丙(&C)");
        CMenu* menu = GetSystemMenu(FALSE);
        // The order matters to the tests, which look for the submenu as the last entry but one and
        // for the toggle as the last.
        menu->AppendMenu(MF_SEPARATOR);
        // Detach gives up the handle, so the destructor of the local sub leaves the menu alone.
        // Without it the submenu would be destroyed at the end of this function while the system
        // menu still shows it.
        m_subHandle = sub.Detach();
        // With MF_POPUP the second argument is the submenu's handle and not a command number.
        menu->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(m_subHandle), "选择(&P)");
        menu->AppendMenu(MF_STRING, kToggle, "开关(&T)");
        return TRUE;
    }
    HMENU m_subHandle = nullptr;

protected:
    afx_msg void OnSysCommand(UINT id, LPARAM) {
        commands.push_back(id);
        if (id == kToggle) {
            // CheckMenuItem returns the state from before the call. The item is checked first, and
            // if it already was, the next line clears it, so two choices in a row give checked and
            // then unchecked.
            const UINT was = GetSystemMenu(FALSE)->CheckMenuItem(kToggle, MF_BYCOMMAND | MF_CHECKED);
            if (was & MF_CHECKED) GetSystemMenu(FALSE)->CheckMenuItem(kToggle, MF_BYCOMMAND | MF_UNCHECKED);
        } else if (id >= kCommandA && id <= kCommandC) {
            // Marks the chosen item and clears the others in the range, so at most one of the
            // three stays marked.
            CMenu::FromHandle(m_subHandle)->CheckMenuRadioItem(kCommandA, kCommandC, id, MF_BYCOMMAND);
        } else {
            Default();
        }
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(MenuDlg, CDialog)
ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

QMenu* FrontMenu(QMenu* other = nullptr) {
    QMenu* menu = nullptr;
    uitest::WaitFor(
        [&] {
            // Passing the parent menu as other keeps the wait going until a different popup, the
            // submenu, is in front.
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu != other && menu->isVisible();
        },
        5000);
    return menu;
}

TEST(MenuChecks, SubmenuAndCheckMarksReadBackAndFindByCommand) {
    MenuDlg dialog;
    RunDialog(dialog, [](CDialog& d) {
        auto& dlg = static_cast<MenuDlg&>(d);
        CMenu* menu = d.GetSystemMenu(FALSE);
        // Counts back from the end, so the number of standard entries does not matter.
        const int popupAt = menu->GetMenuItemCount() - 2;
        CMenu* sub = menu->GetSubMenu(popupAt);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->m_hMenu, dlg.m_subHandle);
        // The entry after it is the plain toggle, which has no submenu to return.
        EXPECT_EQ(menu->GetSubMenu(popupAt + 1), nullptr);
        EXPECT_TRUE(menu->Items()[static_cast<std::size_t>(popupAt)].flags & MF_POPUP);
        // By command, the submenu's items are found from the top menu too.
        EXPECT_EQ(menu->GetMenuState(kCommandB, MF_BYCOMMAND) & MF_CHECKED, 0u);
        // The result is the earlier state, so setting the mark reports unchecked and clearing it
        // on the next line reports checked.
        EXPECT_EQ(menu->CheckMenuItem(kCommandB, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
        EXPECT_EQ(menu->CheckMenuItem(kCommandB, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
        // No menu here has this number, and -1 tells that apart from both real states.
        EXPECT_EQ(menu->CheckMenuItem(0x7770, MF_BYCOMMAND | MF_CHECKED), static_cast<UINT>(-1));
        // A round mark on one item of a group, the others cleared.
        EXPECT_TRUE(sub->CheckMenuRadioItem(kCommandA, kCommandC, kCommandC, MF_BYCOMMAND));
        EXPECT_TRUE(sub->CheckMenuRadioItem(kCommandA, kCommandC, kCommandA, MF_BYCOMMAND));
        // Both flags are needed: the first says the item is marked, the second that the mark is
        // round.
        EXPECT_EQ(sub->GetMenuState(kCommandA, MF_BYCOMMAND) & (MF_CHECKED | MFT_RADIOCHECK),
                  MF_CHECKED | MFT_RADIOCHECK);
        EXPECT_EQ(sub->GetMenuState(kCommandC, MF_BYCOMMAND) & MF_CHECKED, 0u);
        EXPECT_TRUE(sub->CheckMenuRadioItem(kCommandA, kCommandC, kCommandB, MF_BYCOMMAND));
        EXPECT_EQ(sub->GetMenuState(kCommandB, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
        EXPECT_EQ(sub->GetMenuState(kCommandA, MF_BYCOMMAND) & MF_CHECKED, 0u);
        // The item to mark is not in the group, so the call reports failure.
        EXPECT_FALSE(sub->CheckMenuRadioItem(kCommandA, kCommandC, 0x7770, MF_BYCOMMAND));
    });
}

TEST(MenuChecks, PopupShowsSubmenuAndMarksAndMnemonicsChooseItems) {
    MenuDlg dialog;
    RunDialog(dialog, [](CDialog& d) {
        auto& dlg = static_cast<MenuDlg&>(d);
        // The marks are set before the popup opens, so it must show the state held by the menu
        // object.
        d.GetSystemMenu(FALSE)->CheckMenuItem(kToggle, MF_BYCOMMAND | MF_CHECKED);
        CMenu::FromHandle(dlg.m_subHandle)->CheckMenuRadioItem(kCommandA, kCommandC, kCommandB, MF_BYCOMMAND);

        uitest::PressKey(d, Qt::Key_Space, Qt::AltModifier);
        QMenu* menu = FrontMenu();
        ASSERT_NE(menu, nullptr);
        QAction* toggle = menu->actions().back();
        EXPECT_EQ(toggle->text().toStdString(), "开关(&T)");
        EXPECT_TRUE(toggle->isCheckable());
        EXPECT_TRUE(toggle->isChecked());
        // The submenu's entry stands just before the toggle.
        QAction* popup = menu->actions()[menu->actions().size() - 2];
        ASSERT_NE(popup->menu(), nullptr);
        EXPECT_EQ(popup->text().toStdString(), "选择(&P)");
        const auto subActions = popup->menu()->actions();
        // Stops on a wrong count, since the lines below index the first two items.
        ASSERT_EQ(subActions.size(), 3);
        EXPECT_FALSE(subActions[0]->isChecked());
        EXPECT_FALSE(subActions[0]->isCheckable());  // unchecked items show no mark at all
        EXPECT_TRUE(subActions[1]->isChecked());
        ASSERT_NE(subActions[1]->actionGroup(), nullptr);  // drawn as a round mark
        EXPECT_TRUE(subActions[1]->actionGroup()->isExclusive());

        // P opens the submenu, C chooses its third item.
        QTest::keyClick(menu, Qt::Key_P);
        QMenu* sub = FrontMenu(menu);
        ASSERT_NE(sub, nullptr);
        QTest::keyClick(sub, Qt::Key_C);
        // Opening the menu by Alt+Space has already logged SC_KEYMENU, so back() has an element to
        // look at while the choice is on its way.
        ASSERT_TRUE(uitest::WaitFor([&] { return dlg.commands.back() == kCommandC; }));
        // The mark was on the second item at the start, and the dialog's handler has now moved it
        // to the third.
        EXPECT_EQ(d.GetSystemMenu(FALSE)->GetMenuState(kCommandC, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);

        // T toggles.
        uitest::PressKey(d, Qt::Key_Space, Qt::AltModifier);
        menu = FrontMenu();
        ASSERT_NE(menu, nullptr);
        QTest::keyClick(menu, Qt::Key_T);
        ASSERT_TRUE(uitest::WaitFor([&] { return dlg.commands.back() == kToggle; }));
        // The toggle was checked at the top of this test, so choosing it once must clear it.
        EXPECT_EQ(d.GetSystemMenu(FALSE)->GetMenuState(kToggle, MF_BYCOMMAND) & MF_CHECKED, 0u);
    });
}

// ---- the application's profile ----

class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The text is copied because setenv may make the pointer from getenv invalid. The flag
        // tells an unset variable from an empty one, which TearDown has to restore differently.
        if (const char* saved = std::getenv("XDG_CONFIG_HOME")) m_saved = saved, m_had = true;
        // Points the profile into the temporary folder, so the tests neither read nor change the
        // user's own settings.
        setenv("XDG_CONFIG_HOME", m_dir.path().toUtf8().constData(), 1);
        m_app.m_pszProfileName = "profile-test.ini";
    }
    void TearDown() override {
        if (m_had)
            setenv("XDG_CONFIG_HOME", m_saved.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    std::string File() const { return m_dir.path().toStdString() + "/zavlink/profile-test.ini"; }
    // Binary mode leaves line endings as they are in the file, so the comparisons are exact to the
    // byte.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Creates the folder first, as a test may plant a file before the application has written one.
    // The unnamed stream is flushed and closed at the end of the statement, and old content is
    // replaced.
    static void Write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    QTemporaryDir m_dir;
    std::string m_saved;
    bool m_had = false;
    CWinApp m_app{"ProfileTest"};  // the application whose profile this is
};

TEST_F(Profile, NumbersWrittenReadBackBySectionAndEntryInAnIniFile) {
    EXPECT_EQ(m_app.ProfilePath(), File());
    EXPECT_EQ(m_app.GetProfileInt("Terminal", "LineEnding", 7), 7u);  // no file: the default
    ASSERT_TRUE(m_app.WriteProfileInt("Terminal", "LineEnding", 3));
    ASSERT_TRUE(m_app.WriteProfileInt("Terminal", "HexView", 1));
    ASSERT_TRUE(m_app.WriteProfileInt("Other", "LineEnding", -5));
    ASSERT_TRUE(m_app.WriteProfileInt("Terminal", "LineEnding", 2));  // replaced, not added
    EXPECT_EQ(m_app.GetProfileInt("Terminal", "LineEnding", 0), 2u);
    EXPECT_EQ(m_app.GetProfileInt("terminal", "lineending", 0), 2u);  // names as the original: any case
    EXPECT_EQ(m_app.GetProfileInt("Terminal", "HexView", 0), 1u);
    // GetProfileInt returns an unsigned number, so a stored -5 has to be cast back.
    EXPECT_EQ(static_cast<int>(m_app.GetProfileInt("Other", "LineEnding", 0)), -5);
    // The section exists but the entry does not, and the default still comes back.
    EXPECT_EQ(m_app.GetProfileInt("Other", "HexView", 9), 9u);
    // The second write to LineEnding changed the line in place, ahead of HexView. Sections stand
    // in the order of their first write, with a blank line between them.
    EXPECT_EQ(Read(File()), "[Terminal]\nLineEnding=2\nHexView=1\n\n[Other]\nLineEnding=-5\n");

    // A whole path names the file itself, wherever it is.
    const std::string elsewhere = m_dir.path().toStdString() + "/elsewhere/settings.ini";
    // The member holds a bare pointer, so elsewhere must live as long as the application uses the
    // name. It does, up to the end of the test.
    m_app.m_pszProfileName = elsewhere.c_str();
    EXPECT_EQ(m_app.ProfilePath(), elsewhere);
    // The folder does not exist yet, so the write has to create it as well as the file.
    ASSERT_TRUE(m_app.WriteProfileInt("Terminal", "HexView", 0));
    EXPECT_EQ(Read(elsewhere), "[Terminal]\nHexView=0\n");
}

TEST_F(Profile, DamagedFilesGiveTheDefaultAndAreWrittenOver) {
    struct Case {
        const char* name;
        std::string content;
        unsigned expected;
    };
    std::string junk;
    // A fixed pattern gives the same junk on each run. Since 31 is odd, the sequence passes
    // through all 256 byte values, zero and line breaks among them.
    for (int i = 0; i < 3000; ++i) junk += static_cast<char>(i * 31 % 256);
    const std::vector<Case> cases = {
        {"Junk", junk, 4},
        {"NotANumber", "[S]\nE=twelve\n", 4},
        {"NumberAndMore", "[S]\nE=12abc\n", 4},
        {"Huge", "[S]\nE=1\n" + std::string(100000, ';'), 4},
        {"TooLong", "[S]\nE=123456789012345\n", 4},
        {"Blanks", "  [ S ]  \r\n  E =  12  \r\n", 12},
    };
    // In these cases a value counts only if the whole of it is a number that fits, so 12abc gives
    // the default and not 12. The huge file gives the default although its entry is well formed,
    // while blanks and CRLF around names and values are ignored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(File(), c.content);
        EXPECT_EQ(m_app.GetProfileInt("S", "E", 4), c.expected);
        // A write must succeed on top of any of these contents, and the new value must read back.
        ASSERT_TRUE(m_app.WriteProfileInt("S", "E", 8));
        EXPECT_EQ(m_app.GetProfileInt("S", "E", 4), 8u);
    }
    // A folder where the file should be: defaults, and a write that says it failed.
    std::filesystem::remove(File());
    // The loop left a file at this path, which had to be removed before a folder could take its
    // name.
    std::filesystem::create_directories(File());
    EXPECT_EQ(m_app.GetProfileInt("S", "E", 4), 4u);
    EXPECT_FALSE(m_app.WriteProfileInt("S", "E", 8));
}

// ---- the file dialog ----

bool Has(const std::vector<std::string>& texts, const char* text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(FileDialog, SaveDialogSpeaksChineseAndGivesThePathWithTheDefaultExtension) {
    uitest::App();
    QTemporaryDir dir;
    // The chosen name has no extension, so the .log in the result must come from the dialog's
    // default extension.
    const std::string chosen = dir.path().toStdString() + "/记录";
    testsupport::FileDialogAnswer answer(chosen);
    // The filter string is made of pairs, the label shown and its pattern, separated by bars and
    // closed by two of them.
    CFileDialog dialog(FALSE, "log", "start.log", OFN_HIDEREADONLY, "记录文件 (*.log)|*.log|所有文件 (*.*)|*.*||");
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), CString(std::string(chosen + ".log")));
    EXPECT_EQ(answer.title, "另存为");
    for (const char* text : {"保存在(&I):", "文件名(&N):", "保存类型(&T):", "保存(&S)", "取消"})
        EXPECT_TRUE(Has(answer.texts, text)) << text;
    EXPECT_EQ(answer.filters, QStringList({QStringLiteral("记录文件 (*.log)"), QStringLiteral("所有文件 (*.*)")}));
}

TEST(FileDialog, CancelGivesNoPathAndAnOpenDialogSaysOpen) {
    uitest::App();
    testsupport::FileDialogAnswer answer("");
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, "文本|*.txt;*.log||");
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.GetPathName(), "");
    EXPECT_EQ(answer.title, "打开");
    EXPECT_TRUE(Has(answer.texts, "打开(&O)"));
    EXPECT_TRUE(Has(answer.texts, "查找范围(&I):"));
    // The label names no patterns, so they are added in brackets with the semicolon turned into a
    // space. The labels in the save test already had theirs and stayed as they were.
    EXPECT_EQ(answer.filters, QStringList({QStringLiteral("文本 (*.txt *.log)")}));
}

// ---- cutting the oldest text of an edit ----

class TrimDlg : public CDialog {
public:
    TrimDlg() : CDialog(uitest::IDD_CLIENT_LIKE) {}
    CEdit m_ctlReceived;
    // Ties the member to control 1003 during the dialog's data exchange, so it can be used once
    // the dialog is open.
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, 1003, m_ctlReceived); }
};

TEST(EditLines, LineOfACharacterAndStartOfALineAndCuttingTheOldest) {
    TrimDlg dialog;
    RunDialog(dialog, [](CDialog& d) {
        CEdit& edit = static_cast<TrimDlg&>(d).m_ctlReceived;
        edit.SetSel(0, 0);
        edit.ReplaceSel("one\r\ntwo\r\nthree");
        // Characters as the edit counts them: a line break is one.
        EXPECT_EQ(edit.LineFromChar(0), 0);
        // Character 3 is the line break after "one" and still belongs to the first line.
        EXPECT_EQ(edit.LineFromChar(3), 0);
        EXPECT_EQ(edit.LineFromChar(4), 1);
        // A position past the end counts as the last line, whereas asking for the start of a line
        // that does not exist gives -1 below.
        EXPECT_EQ(edit.LineFromChar(100), 2);
        EXPECT_EQ(edit.LineIndex(0), 0);
        EXPECT_EQ(edit.LineIndex(1), 4);
        // "one" and its break take positions 0 to 3 and "two" with its break 4 to 7, so "three"
        // starts at 8.
        EXPECT_EQ(edit.LineIndex(2), 8);
        EXPECT_EQ(edit.LineIndex(3), -1);
        edit.SetSel(5, 5);
        EXPECT_EQ(edit.LineFromChar(-1), 1);  // the caret's line
        EXPECT_EQ(edit.LineIndex(-1), 4);

        // The oldest lines go, the rest stays exact, nothing copies the whole text.
        const long reads = platform::ControlWnd::WholeTextReads();
        // Selects positions 0 to 7, the first two lines with their breaks. TRUE keeps the view
        // from scrolling to the selection.
        edit.SetSel(0, edit.LineIndex(2), TRUE);
        edit.ReplaceSel("");
        // Compared before GetWindowText below, which asks for the whole text itself.
        EXPECT_EQ(platform::ControlWnd::WholeTextReads(), reads);
        CString text;
        edit.GetWindowText(text);
        EXPECT_EQ(text, "three");
        EXPECT_EQ(edit.LineIndex(1), -1);  // one line left
    });
}

}  // namespace
