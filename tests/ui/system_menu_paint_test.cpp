// The system menu as a popup (right click, Alt+Space) with what the program
// appended, its choices as WM_SYSCOMMAND; painting through the message map,
// DrawIcon where the program draws, and a window rendered to PNG.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <set>
#include <vector>

#include "platform/ui/icons.h"
#include "platform/ui/inspect.h"
#include "tests/ui/ui_test_support.h"

namespace {

using uitest::DialogWidget;
using uitest::RunDialog;

// The low four bits must be zero, because OnSysCommand masks them off before it compares.
constexpr UINT IDM_ABOUT = 0x0010;

// A main dialog as the shell writes it: about entry, icons, minimised drawing.
class ShellDlg : public CDialog {
public:
    // Loads the icon here so that the handle is ready when OnInitDialog sets it and when the first
    // paint or icon query comes.
    explicit ShellDlg(UINT id) : CDialog(id), m_hIcon(platform::LoadIconGroup(uitest::IDI_TEST_MAIN)) {}

    HICON m_hIcon;
    std::vector<UINT> commands;
    int paints = 0;

    // The base call comes first, then the menu gets exactly two more entries, a separator and the
    // about line. The tests count on these being the last two, and on two fewer after a revert.
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        CMenu* menu = GetSystemMenu(FALSE);
        if (menu) {
            menu->AppendMenu(MF_SEPARATOR);
            menu->AppendMenu(MF_STRING, IDM_ABOUT, "关于 Zavtest(&A)...");
        }
        SetIcon(m_hIcon, TRUE);
        SetIcon(m_hIcon, FALSE);
        return TRUE;
    }

protected:
    afx_msg void OnSysCommand(UINT id, LPARAM) {
        commands.push_back(id);
        // Windows keeps the low four bits of a system command for itself, so they are cleared for
        // the comparison. Commands other than the about entry must reach Default, or the window
        // would no longer minimise, restore or close.
        if ((id & 0xFFF0) != IDM_ABOUT) Default();
    }
    afx_msg void OnPaint() {
        ++paints;
        if (IsIconic()) {
            // The paint DC is made in this branch alone. In the other one Default does the whole
            // painting.
            CPaintDC dc(this);
            // Has the background cleared through the same DC before the icon goes on top.
            SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
            const int cx = GetSystemMetrics(SM_CXICON);
            const int cy = GetSystemMetrics(SM_CYICON);
            CRect rect;
            GetClientRect(&rect);
            // Adding 1 before halving rounds an odd remainder up: a client width of 33 with a
            // 32-pixel icon gives 1, and 36 gives 2.
            dc.DrawIcon((rect.Width() - cx + 1) / 2, (rect.Height() - cy + 1) / 2, m_hIcon);
        } else {
            Default();
        }
    }
    afx_msg HCURSOR OnQueryDragIcon() { return m_hIcon; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ShellDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

QMenu* OpenPopup() {
    QMenu* menu = nullptr;
    // The condition also stores the menu it finds. After five seconds without one the result is
    // null, so callers assert on it before use.
    uitest::WaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 5000);
    return menu;
}

// Holds copies of what an action showed, so a comparison does not depend on the popup staying
// open.
struct Entry {
    std::string text;
    bool enabled;
    bool separator;
};

std::vector<Entry> EntriesOf(QMenu* menu) {
    std::vector<Entry> entries;
    for (QAction* action : menu->actions())
        entries.push_back({action->text().toStdString(), action->isEnabled(), action->isSeparator()});
    return entries;
}

TEST(SystemMenu, ItemsReadBackAndThePopupShowsThemWithTheAppendedEntry) {
    ShellDlg dialog(uitest::IDD_SERVER_LIKE);
    RunDialog(dialog, [](CDialog& d) {
        auto& shell = static_cast<ShellDlg&>(d);
        CMenu* menu = d.GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        // The handle must lead back to the same object, not to a second wrapper around it.
        EXPECT_EQ(CMenu::FromHandle(menu->m_hMenu), menu);
        const int count = menu->GetMenuItemCount();
        // The two indices below are count - 2 and count - 1 cast to an unsigned type, so a shorter
        // menu would turn them into huge numbers.
        ASSERT_GE(count, 2);
        const auto& items = menu->Items();
        EXPECT_EQ(items[static_cast<std::size_t>(count - 2)].flags & MF_SEPARATOR, MF_SEPARATOR);
        EXPECT_EQ(items[static_cast<std::size_t>(count - 1)].id, IDM_ABOUT);
        EXPECT_EQ(items[static_cast<std::size_t>(count - 1)].text, "关于 Zavtest(&A)...");

        // A right click on the dialog's background (a group box lets it through).
        QWidget* window = DialogWidget(d);
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, QPoint(window->width() / 2, window->height() - 20));
        QMenu* popup = OpenPopup();
        ASSERT_NE(popup, nullptr);
        const std::vector<Entry> entries = EntriesOf(popup);
        // Seven standard entries come first, then the two from OnInitDialog. Restore is grey
        // because the window is neither minimised nor maximised.
        const std::vector<Entry> expected = {{"还原(&R)", false, false},          {"移动(&M)", true, false},
                                             {"大小(&S)", false, false},          {"最小化(&N)", true, false},
                                             {"最大化(&X)", true, false},         {"", true, true},
                                             {"关闭(&C)\tAlt+F4", true, false},   {"", true, true},
                                             {"关于 Zavtest(&A)...", true, false}};
        ASSERT_EQ(entries.size(), expected.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].separator, expected[i].separator) << i;
            // For a separator just its kind is compared, since its text and enabled state carry no
            // meaning here.
            if (!expected[i].separator) {
                EXPECT_EQ(entries[i].text, expected[i].text);
                EXPECT_EQ(entries[i].enabled, expected[i].enabled) << entries[i].text;
            }
        }
        // Choosing the appended entry delivers its number as WM_SYSCOMMAND.
        popup->actions().back()->trigger();
        // Triggering an action from code does not close the menu. It has to go, or the next
        // OpenPopup could find this one again.
        popup->close();
        ASSERT_TRUE(uitest::WaitFor([&] { return !shell.commands.empty(); }));
        EXPECT_EQ(shell.commands, std::vector<UINT>{IDM_ABOUT});

        // Alt+Space opens it too; "最小化" minimises the window.
        uitest::PressKey(d, Qt::Key_Space, Qt::AltModifier);
        popup = OpenPopup();
        ASSERT_NE(popup, nullptr);
        for (QAction* action : popup->actions())
            if (action->text() == QString::fromUtf8("最小化(&N)")) action->trigger();
        popup->close();
        ASSERT_TRUE(uitest::WaitFor([&] { return d.IsIconic() != FALSE; }));
        // Alt+Space itself arrives as SC_KEYMENU ahead of the chosen command, while the right
        // click before it logged nothing of its own.
        const std::vector<UINT> after = {IDM_ABOUT, SC_KEYMENU, SC_MINIMIZE};
        EXPECT_EQ(shell.commands, after);
    });
}

TEST(SystemMenu, RevertingDropsTheAppendedEntries) {
    ShellDlg dialog(uitest::IDD_CLIENT_LIKE);
    RunDialog(dialog, [](CDialog& d) {
        // Taken after OnInitDialog has run, so the two appended entries are included.
        const int appended = d.GetSystemMenu(FALSE)->GetMenuItemCount();
        // TRUE resets the menu and returns null by design. The changed menu has to be fetched
        // again with FALSE.
        EXPECT_EQ(d.GetSystemMenu(TRUE), nullptr);
        CMenu* menu = d.GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->GetMenuItemCount(), appended - 2);
        EXPECT_EQ(menu->Items().back().id, SC_CLOSE);
    });
}

TEST(SystemMenu, CloseEntryCancelsTheDialog) {
    ShellDlg dialog(uitest::IDD_CLIENT_LIKE);
    const INT_PTR result = RunDialog(dialog, [](CDialog& d) {
        QWidget* window = DialogWidget(d);
        // Clicks three pixels in from the bottom right corner, to hit the dialog's background and
        // not a control.
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, QPoint(window->width() - 3, window->height() - 3));
        QMenu* popup = OpenPopup();
        ASSERT_NE(popup, nullptr);
        for (QAction* action : popup->actions())
            if (action->text().startsWith(QString::fromUtf8("关闭"))) action->trigger();
        popup->close();
        uitest::WaitFor([&] { return !window->isVisible(); });
    });
    EXPECT_EQ(result, IDCANCEL);
    // One command and no more: opening by right click adds no SC_KEYMENU, and the close entry is
    // delivered once.
    EXPECT_EQ(dialog.commands, std::vector<UINT>{SC_CLOSE});
}

// "最大化" is offered where the template gives a maximise box; a maximised
// window offers "还原" instead. Without the box, the command does nothing.
TEST(SystemMenu, MaximiseFollowsTheTemplatesMaximiseBox) {
    for (const UINT id : {uitest::IDD_SERVER_LIKE, uitest::IDD_CLIENT_LIKE}) {
        SCOPED_TRACE(id);
        const bool hasBox = id == uitest::IDD_SERVER_LIKE;
        ShellDlg dialog(id);
        RunDialog(dialog, [&](CDialog& d) {
            d.SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
            if (!hasBox) {
                // A window can become maximised some time after the command, so this waits 200 ms
                // before checking that nothing happened.
                uitest::WaitFor([] { return false; }, 200);
                EXPECT_FALSE(DialogWidget(d)->isMaximized());
                return;
            }
            // The popup must be opened after the window is maximised, because its grey and enabled
            // entries follow the state at that time.
            ASSERT_TRUE(uitest::WaitFor([&] { return DialogWidget(d)->isMaximized(); }));
            uitest::PressKey(d, Qt::Key_Space, Qt::AltModifier);
            QMenu* popup = OpenPopup();
            ASSERT_NE(popup, nullptr);
            for (const Entry& entry : EntriesOf(popup)) {
                if (entry.text == "还原(&R)") {
                    EXPECT_TRUE(entry.enabled);
                }
                if (entry.text == "最大化(&X)") {
                    EXPECT_FALSE(entry.enabled);
                }
            }
            popup->close();
            d.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
            EXPECT_TRUE(uitest::WaitFor([&] { return !DialogWidget(d)->isMaximized(); }));
        });
    }
}

TEST(Painting, MinimisedWindowDrawsTheIconCentredAndTheObserverSeesIt) {
    ShellDlg dialog(uitest::IDD_SERVER_LIKE);
    // The observer writes into this list by reference, so the previous observer is put back before
    // the list goes out of scope.
    std::vector<platform::DrawIconCall> calls;
    const platform::DrawIconObserver previous =
        platform::SetDrawIconObserver([&](const platform::DrawIconCall& call) { calls.push_back(call); });
    RunDialog(dialog, [&](CDialog& d) {
        auto& shell = static_cast<ShellDlg&>(d);
        QWidget* window = DialogWidget(d);
        // Not minimised: the normal painting, no icon.
        const QImage normal = window->grab().toImage();
        EXPECT_GT(shell.paints, 0);
        EXPECT_TRUE(calls.empty());

        d.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        ASSERT_TRUE(uitest::WaitFor([&] { return d.IsIconic() != FALSE; }));
        // Minimising may have painted already. Emptying the list makes its last entry belong to
        // the grab that follows.
        calls.clear();
        const QImage iconic = window->grab().toImage();
        ASSERT_FALSE(calls.empty());
        // The same arithmetic as in OnPaint, with 32 for the icon size: a window 400 wide gives
        // (400 - 32 + 1) / 2 = 184.
        const int x = (window->width() - 32 + 1) / 2;
        const int y = (window->height() - 32 + 1) / 2;
        EXPECT_EQ(calls.back().window, d.m_hWnd);
        EXPECT_EQ(calls.back().x, x);
        EXPECT_EQ(calls.back().y, y);
        EXPECT_EQ(calls.back().icon, shell.m_hIcon);
        // The icon's 32-pixel image (blue) is there, where the normal window has none.
        EXPECT_EQ(iconic.pixelColor(x + 16, y + 16), QColor(Qt::blue));
        EXPECT_NE(normal.pixelColor(x + 16, y + 16), QColor(Qt::blue));
        EXPECT_EQ(reinterpret_cast<HICON>(d.SendMessage(WM_QUERYDRAGICON)), shell.m_hIcon);
        d.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    });
    platform::SetDrawIconObserver(previous);
}

TEST(Painting, DrawIconPositionFollowsTheClientWidthLikeTheShellComputesIt) {
    // The shell's arithmetic on odd and tiny client areas, drawn through a DC outside painting.
    std::vector<platform::DrawIconCall> calls;
    const platform::DrawIconObserver previous =
        platform::SetDrawIconObserver([&](const platform::DrawIconCall& call) { calls.push_back(call); });
    uitest::App();
    HICON icon = platform::LoadIconGroup(uitest::IDI_TEST_MAIN);
    CWnd window;
    // A window without a dialog is enough here, as the widths are given as numbers and not
    // measured.
    window.CreateMessageWindow();
    {
        CPaintDC dc(&window);
        // Width 36 gives 5 / 2 = 2 and 33 gives 2 / 2 = 1. Width 0 gives -31 / 2 = -15, because
        // C++ division cuts towards zero where rounding down would give -16.
        for (int width : {36, 0, 33}) dc.DrawIcon((width - 32 + 1) / 2, 0, icon);
    }
    platform::SetDrawIconObserver(previous);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].x, 2);
    EXPECT_EQ(calls[1].x, -15);
    EXPECT_EQ(calls[2].x, 1);
    EXPECT_EQ(calls[0].window, window.m_hWnd);
}

TEST(WindowImage, AWindowRendersToAPng) {
    ShellDlg dialog(uitest::IDD_CLIENT_LIKE);
    // Removes the folder and the picture in it when the test ends.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = QDir(dir.path()).filePath("client.png").toStdString();
    RunDialog(dialog, [&](CDialog& d) {
        ASSERT_TRUE(platform::SaveWindowImage(&d, path.c_str()));
        const QImage image(QString::fromStdString(path));
        ASSERT_FALSE(image.isNull());
        // Widget sizes are in logical units and the picture is in device pixels. At a ratio of 2,
        // a window of 300 by 200 gives 600 by 400.
        EXPECT_EQ(image.size(), DialogWidget(d)->size() * DialogWidget(d)->devicePixelRatio());
        // Not a blank picture: the controls and their texts are in it.
        std::set<QRgb> colours;
        // Every third pixel in both directions is sampled, a ninth of the picture, which is plenty
        // to tell a drawn window from a flat one.
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 4u);
    });
    EXPECT_FALSE(platform::SaveWindowImage(&dialog, path.c_str()));  // the window is gone
    EXPECT_FALSE(platform::SaveWindowImage(nullptr, path.c_str()));
}

}  // namespace
