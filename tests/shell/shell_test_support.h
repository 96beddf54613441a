// Shared by the shell's tests: the Qt application (offscreen), recorded
// message boxes (testsupport::RecordingSink), running a modal dialog (or a whole start-up) while a test
// drives it from inside the modal loop, and real key presses.
#pragma once

#include <QApplication>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/ui/afx.h"
#include "tests/support/recording_sink.h"

namespace shelltest {

using testsupport::RecordingSink;

QApplication& App();

QWidget* DialogWidget(CDialog& dialog);
QWidget* ControlWidget(CDialog& dialog, int id);

// Runs `start` (a DoModal, or an application's InitInstance) and, once the
// first dialog it shows is on the screen, `body` inside its modal loop. After
// `limitMs` the shown dialog is ended whatever happens, so a failing test never
// hangs. Returns what `start` returned; `shown` tells whether a dialog appeared.
long long RunModal(const std::function<long long()>& start, const std::function<void(CDialog&)>& body,
                   bool* shown = nullptr, int limitMs = 60000);

// Presses a key in the focused control of `dialog` (or the dialog itself).
void PressKey(CDialog& dialog, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Types text into the focused control of `dialog`.
void TypeText(CDialog& dialog, const QString& text);

// Runs events until `condition` holds; false after `timeoutMs`.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

// The id of the control that has the keyboard focus (0 when none).
int FocusedControlId();

// Visible dialog windows other than `except`, as the user sees them.
std::vector<QWidget*> OtherDialogWindows(QWidget* except);

}  // namespace shelltest
