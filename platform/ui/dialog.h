// CDialog: a modal dialog built from a registered template, and the dialog
// data exchange between its controls and the dialog's members.
//
// DoModal builds the window from the template (resources.h): the dialog font
// (the template's, 9-point "宋体", or else an installed Simplified Chinese font),
// the client area and every control placed from dialog units through that
// font's base units (dialog_units.h), the caption, a fixed size, a minimise box
// when WS_MINIMIZEBOX. It then runs OnInitDialog, gives the focus to the first
// tab stop when that returns TRUE, shows the window and runs the modal loop
// (for the main dialog this is the program's main loop) until EndDialog, and
// returns EndDialog's code: IDOK 1, IDCANCEL 2; -1 when the template is missing.
//
// Messages go through WindowProc: the message map first, then DefWindowProc,
// the dialog's default processing:
//  - WM_COMMAND of IDOK / IDCANCEL: OnOK / OnCancel. OnOK ends with IDOK only
//    when UpdateData(TRUE) succeeds; OnCancel ends with IDCANCEL.
//  - WM_SYSCOMMAND (low four bits ignored): SC_CLOSE cancels (as WM_CLOSE does),
//    SC_MINIMIZE minimises, SC_MAXIMIZE maximises a window whose template has
//    WS_MAXIMIZEBOX, SC_RESTORE restores, SC_MOVE lets the window manager move
//    the window; the others do nothing.
//  - WM_PAINT: the normal painting; WM_ICONERASEBKGND: fills the background.
//  - WM_TIMER and everything else: nothing.
// Private messages (WM_USER to 0x7FFF) are handled through the message map;
// one without an entry does nothing.
// Keyboard, as the original platform's dialogs: every key press first goes to
// PreTranslateMessage (WM_KEYDOWN, or WM_SYSKEYDOWN with Alt; hwnd = the focused
// control; TRUE eats it). Then Tab / Shift+Tab move among the enabled WS_TABSTOP
// controls in template order; Enter clicks the focused push button, or else the
// default push button (BS_DEFPUSHBUTTON, else IDOK), except in a multi-line edit
// with ES_WANTRETURN; Esc sends IDCANCEL; Alt+Space opens the system menu.
// The window's close box sends WM_SYSCOMMAND SC_CLOSE. A right click on the
// dialog's background also opens the system menu (GetSystemMenu: the usual
// commands and what the program appended); a choice arrives as WM_SYSCOMMAND.
// Control styles honoured: WS_TABSTOP, WS_DISABLED, WS_BORDER, WS_VSCROLL,
// WS_HSCROLL; ES_MULTILINE, ES_READONLY, ES_NUMBER, ES_WANTRETURN,
// ES_AUTOHSCROLL (single-line: always scrolls; multi-line: no word wrap);
// BS_DEFPUSHBUTTON, BS_GROUPBOX (with its caption), BS_FLAT; SS_LEFT (wraps),
// SS_LEFTNOWORDWRAP, SS_NOPREFIX (else "&x" underlines x), SS_ICON (sized to
// the icon, 32 x 32, as the original does), SS_NOTIFY (else statics and group
// boxes let mouse clicks through to the dialog).
//
// Create builds the same window without a loop of its own (a modeless
// dialog): it runs OnInitDialog and shows the window when the template has
// WS_VISIBLE, then returns TRUE; the caller's loop runs the window. It stays in
// front of its owner (the given parent, else the main window), and takes input
// while the owner runs modally. EndDialog hides it; DestroyWindow ends it (its
// widgets go once the handler that ended it has returned). One dialog object
// runs one window at a time, modal or not.
//
// Data exchange: UpdateData(FALSE) copies members into the controls,
// UpdateData(TRUE) copies and checks the controls into the members; both run
// DoDataExchange. A field that does not pass (DDX_Text of a number) shows the
// framework's message, puts the focus back on that field with its text
// selected, and stops the exchange there: UpdateData returns FALSE and the
// fields after it are not exchanged.
//
// Without a display (zl_platform_ui_headless) the window is state only
// (headless_dialog_window.h): the messages, data exchange, timers, focus and
// modeless dialogs behave as above; nothing is drawn, keys and the mouse never
// come, and a dialog is never minimised. The platform's own loop does not
// nest, so DoModal while another dialog runs the loop returns IDCANCEL at once
// (such a program shows no dialog but its main window).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/cstring.h"
#include "platform/core/message_box.h"
#include "platform/core/wnd.h"
#include "platform/ui/message_map.h"
#include "platform/ui/styles.h"

using INT_PTR = std::intptr_t;

namespace platform {
class DialogWindow;
}

class CDataExchange;

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    virtual INT_PTR DoModal();
    // Builds and shows the window without a loop of its own (see above).
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    BOOL DestroyWindow();
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* pDX);

    void EndDialog(int result);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    // Focus moves as Tab / Shift+Tab do, or to `control`.
    void GotoDlgCtrl(CWnd* control);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The framework's view of the running window (null outside DoModal).
    platform::DialogWindow* Window() const { return m_window.get(); }

protected:
    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

    DECLARE_MESSAGE_MAP()

private:
    std::unique_ptr<platform::DialogWindow> m_window;
    int m_nModalResult = -1;
    bool m_ended = false;
    friend class platform::DialogWindow;
};

class CDataExchange {
public:
    CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate);

    BOOL m_bSaveAndValidate;  // TRUE: controls -> members
    CWnd* m_pDlgWnd;

    // The control `id` as the field now being exchanged; null when the dialog has none.
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id);
    // Ends the exchange as failed: the focus goes back to the field being
    // exchanged (an edit's text selected) and UpdateData returns FALSE.
    [[noreturn]] void Fail();

private:
    HWND m_hWndLastControl = nullptr;
    bool m_bEditLastControl = false;
};

// Binds `control` to the dialog's control `id`: from then on control.m_hWnd is
// that control's handle and messages sent to it act on it. Bound once per window.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
void DDX_Text(CDataExchange* pDX, int id, CString& value);
// Unsigned decimal; when the text is not one: "请输入一个正整数。", and the exchange fails.
void DDX_Text(CDataExchange* pDX, int id, UINT& value);
// Signed decimal; when the text is not one: "请输入一个整数。", and the exchange fails.
void DDX_Text(CDataExchange* pDX, int id, int& value);
