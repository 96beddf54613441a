/*
 * Runs a dialog's modal loop under test control and plays the user's part in it. RunModal sets a
 * watchdog and a hook for the next dialog shown, then calls the start function, which blocks while
 * the dialog runs. The test's body executes inside that call and has to end the dialog itself.
 * Keys go to the window's focused widget, so RunModal first waits for the window to become active.
 */
#include "tests/shell/shell_test_support.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <QTimer>

#include "platform/core/event_pump.h"
#include "platform/core/thread_queue.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/inspect.h"
#include "platform/ui/look.h"
#include "tests/support/qt_application.h"

namespace shelltest {

QApplication& App() {
    // A static initialiser runs once, so later calls only return the application.
    static const bool made = [] {
        testsupport::EnsureApplication("shell_tests");
        // The look the programs give themselves at start-up.
        platform::ApplyProgramLook(false);
        return true;
    }();
    (void)made;
    return *qApp;
}

QWidget* DialogWidget(CDialog& dialog) { return platform::WidgetOf(dialog.m_hWnd); }

QWidget* ControlWidget(CDialog& dialog, int id) { return platform::WidgetOf(::GetDlgItem(dialog.m_hWnd, id)); }

long long RunModal(const std::function<long long()>& start, const std::function<void(CDialog&)>& body, bool* shown,
                   int limitMs) {
    App();
    CDialog* running = nullptr;
    bool finished = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        ADD_FAILURE() << "dialog still running after " << limitMs << " ms";
        // Turns a stuck dialog into a failed test instead of a hang; running is null until a
        // dialog has shown.
        if (running) running->EndDialog(IDCANCEL);
    });
    watchdog.start(limitMs);
    platform::OnNextDialogShown([&](CDialog& dialog) {
        running = &dialog;
        WaitFor([&] { return DialogWidget(dialog) && DialogWidget(dialog)->isActiveWindow(); }, 5000);
        body(dialog);
        finished = true;
    });
    const long long result = start();
    // Stays false when start() returns without showing a dialog, which is not in itself a failure
    // here.
    if (shown) *shown = running != nullptr;
    if (running) {
        EXPECT_TRUE(finished) << "the dialog ended before the test had finished with it";
    }
    return result;
}

void PressKey(CDialog& dialog, int key, Qt::KeyboardModifiers modifiers) {
    QWidget* window = DialogWidget(dialog);
    QWidget* target = window ? window->focusWidget() : nullptr;
    QTest::keyClick(target ? target : window, static_cast<Qt::Key>(key), modifiers);
}

void TypeText(CDialog& dialog, const QString& text) {
    QWidget* window = DialogWidget(dialog);
    QWidget* target = window ? window->focusWidget() : nullptr;
    QTest::keyClicks(target ? target : window, text);
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    return platform::ProcessEventsUntil(condition, timeoutMs);
}

int FocusedControlId() {
    HWND focus = ::GetFocus();
    // 0 stands for no focus at all.
    return focus ? ::GetDlgCtrlID(focus) : 0;
}

std::vector<QWidget*> OtherDialogWindows(QWidget* except) {
    std::vector<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != except && w->isVisible() && qobject_cast<QDialog*>(w)) found.push_back(w);
    return found;
}

}  // namespace shelltest
