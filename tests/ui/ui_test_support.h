// Shared by the dialog framework's tests: the Qt application (offscreen), a
// small set of test resources with Zavterm's main dialog, recorded message boxes
// (testsupport::RecordingSink) and helpers that run a modal dialog while a
// test drives it.
#pragma once

#include <QApplication>
#include <QWidget>
#include <functional>

#include "platform/ui/afx.h"
#include "shell/shell_resource.h"
#include "tests/support/recording_sink.h"

namespace uitest {

using testsupport::RecordingSink;

// Template numbers of the test resources. The large dialog is Zavterm's main
// one, from the program's own resources (ui_tests links them).
constexpr UINT IDD_CLIENT_LIKE = IDD_MAIN;  // the large dialog: edits, buttons, group boxes
constexpr UINT IDD_SERVER_LIKE = 901;       // the small one: number field, read-only box, icon, disabled button
constexpr UINT IDI_TEST_MAIN = 128;         // 16, 32 and 48 pixel images, blue
constexpr UINT IDI_TEST_LAMP = 130;         // 32 pixels only, red
constexpr UINT IDS_TEST_PROMPT = 103;

// The test resources' templates as registered (for expected geometry).
const platform::DialogTemplate& ClientLikeTemplate();
const platform::DialogTemplate& ServerLikeTemplate();

// The application object of the test process (made on first use).
QApplication& App();

// The widget behind a dialog's control.
QWidget* ControlWidget(CDialog& dialog, int id);
QWidget* DialogWidget(CDialog& dialog);

// Runs dialog.DoModal() while `body` drives it from inside the modal loop. The
// dialog is cancelled after the body if it still runs, and after `limitMs`
// whatever happens, so that a failing test never hangs. Returns DoModal's result.
INT_PTR RunDialog(CDialog& dialog, const std::function<void(CDialog&)>& body, int limitMs = 60000);

// Types a key into the focused widget of the active window (or `dialog`'s window).
void PressKey(CDialog& dialog, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Waits (running events) until `condition` holds; false after `timeoutMs`.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

}  // namespace uitest
