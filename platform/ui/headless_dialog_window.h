// Inside the dialog framework without a display: a running dialog and its
// controls as state, with no widget behind them. Used by platform/ui itself
// and by the tests of this implementation.
//
// What is kept: every control of the template with its id, style, text,
// enabling, an edit's selection, a static's icon, a progress bar's range and
// position; the dialog's caption, enabling, icons, system menu, timers (on
// the loop, event_loop.h) and the keyboard focus (one handle for the
// process). What is not: positions on a screen, painting, the keyboard and the
// mouse; a dialog is never minimised.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/event_loop.h"
#include "platform/core/wnd.h"
#include "platform/ui/headless_edit_text.h"
#include "platform/ui/menu.h"
#include "platform/ui/resources.h"

class CDialog;

namespace platform {

class DialogWindow;

// A progress bar's numbers (progress_ctrl.h).
struct ProgressState {
    int lower = 0;
    int upper = 100;
    int position = 0;
    int step = 10;
};

// One control: the window object registered for the control's handle.
class HeadlessControl : public CWnd {
public:
    enum class Kind { PushButton, GroupBox, Edit, MultiLineEdit, Label, Icon, Progress, Other };

    HeadlessControl(DialogWindow& dialog, const DialogItemTemplate& item);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    Kind kind() const { return m_kind; }
    int id() const { return m_id; }
    DWORD style() const { return m_style; }
    bool IsEnabled() const { return m_enabled; }
    bool IsEdit() const { return m_kind == Kind::Edit || m_kind == Kind::MultiLineEdit; }
    bool IsTabStop() const;
    // Selects an edit's whole text, as the dialog does when it moves the focus there.
    void SelectAll() { m_edit.SelectAll(); }
    const EditText& edit() const { return m_edit; }

private:
    std::string Text() const;
    void SetText(const std::string& text);
    BOOL Enable(bool enable);    // returns whether the control was disabled
    HWND TakeFocus();            // returns the handle that had the focus
    HICON ShowIcon(HICON icon);  // returns the icon it replaced
    void Click();
    bool HandleProgress(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    DialogWindow& m_dialog;
    Kind m_kind;
    int m_id;
    DWORD m_style;
    bool m_enabled;
    std::string m_text;  // all but edits: the text as given
    EditText m_edit;     // edits
    HICON m_icon = nullptr;
    ProgressState m_progress;
};

// A dialog's window while it runs (DoModal, or Create until DestroyWindow).
class DialogWindow {
public:
    DialogWindow(CDialog& dialog, const DialogTemplate& dialogTemplate, bool modal);
    ~DialogWindow();
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    CDialog& dialog() { return m_dialog; }
    bool modal() const { return m_modal; }
    bool visible() const { return m_visible; }
    const std::vector<std::unique_ptr<HeadlessControl>>& controls() const { return m_controls; }
    HeadlessControl* ControlById(int id) const;

    // Shows the window: the focus goes to the first tab stop when asked.
    void Show(bool focusFirstTabStop);
    void Hide() { m_visible = false; }
    // Runs the loop until EndDialog (QuitLoop) or the loop's end.
    void RunModal();
    // EndDialog: hides the window; a modal one ends its loop.
    void End();
    // DestroyWindow: the timers stop and the controls' handles go at once, so
    // that nothing reaches the dialog any more; the memory may go later.
    void Detach();

    // The dialog's default processing of one message (CDialog::DefWindowProc).
    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);

    void NotifyCommand(int id, UINT code, HWND control);
    void FocusControl(HeadlessControl* control);
    // Moves the focus from `from` (null: from none) to the next (or the
    // previous) tab stop in template order, as Tab / Shift+Tab would.
    void MoveFocus(const HeadlessControl* from, bool forward);
    // The control of this dialog that has the focus, or null.
    HeadlessControl* FocusedControl() const;

private:
    struct Timer {
        std::unique_ptr<LoopTimer> timer;
        TIMERPROC proc;
    };

    // The steps of the default processing (Default), one a message or group.
    void RunCommand(WORD id, WORD code);
    void RunSystemCommand(UINT command);
    HICON SetIcon(WPARAM which, HICON icon);  // returns the icon it replaced
    HWND ControlHandle(std::intptr_t id) const;
    BOOL Enable(bool enable);  // returns whether the window was disabled
    HWND TakeFocus();          // returns the handle that had the focus
    RECT ClientRect() const;
    CMenu* SystemMenu(bool revert);
    void BuildSystemMenu();
    LRESULT SetTimer(UINT_PTR id, const TimerRequest* request);
    BOOL KillTimer(UINT_PTR id);

    CDialog& m_dialog;
    const HWND m_self;
    const DialogTemplate m_template;
    const bool m_modal;
    std::vector<std::unique_ptr<HeadlessControl>> m_controls;
    std::map<UINT_PTR, Timer> m_timers;
    CMenu m_systemMenu;
    std::string m_caption;
    bool m_enabled;
    bool m_visible = false;
    bool m_looping = false;
    HWND m_focus = nullptr;  // the control that has (or last had) the focus in this dialog
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
};

// The handle with the keyboard focus (GetFocus); null when none.
HWND HeadlessFocus();
void SetHeadlessFocus(HWND handle);

// Runs the loop (RunLoop) and notes that it runs: the platform's own loop
// runs one level, so a dialog's modal run inside another is refused.
int RunDialogLoop();
bool DialogLoopRuns();

// A dialog has started (DoModal or Create): the entry closes it when it is
// the main window and a stop signal came before it existed.
void DialogStarted(CDialog& dialog);

}  // namespace platform
