// CWnd: a window as the programs see it, and the window messages between threads.
//
// Promises:
//  - A window's handle (m_hWnd) belongs to the thread that made it. Messages
//    sent to it with SendMessage from any thread are handled on that thread,
//    synchronously: the call returns the handler's result after it has run.
//    The owner thread handles them in its event loop (event_pump.h), in nested
//    waits of the platform's blocking calls, and in PeekMessageA.
//  - A message sent to a handle whose window is gone, or whose thread has
//    ended, is not handled and the call returns 0.
//  - WindowProc is the one entry for every message; window classes override it
//    (the dialog framework routes it through message maps).
//  - The window operations (texts, enabling, focus, timers, the system menu ...)
//    are messages sent to the handle, as on the original platform: they act on
//    whatever window the handle names, from any thread, and do nothing (return
//    0 / FALSE / null) for a handle without a visible window behind it, such as
//    a message-only window. The dialog framework (platform/ui) handles them.
//  - A CWnd object can also stand for a window it did not make (the dialog
//    framework binds control objects this way): such an object only holds the
//    handle, and destroying it leaves the window alone.
//  - Default() gives the message being handled on this thread to DefWindowProc.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/win_types.h"

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// Window messages that CWnd's own operations send (their numbers on the original platform).
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_GETICON = 0x007F;
constexpr UINT WM_SETICON = 0x0080;

// The framework's own requests behind CWnd's operations (a private range of
// numbers, 0x0360-0x037F, that the programs' messages, WM_USER and up, never meet).
constexpr UINT WM_FW_GETDLGITEM = 0x0360;    // wParam id -> HWND of the child
constexpr UINT WM_FW_GETDLGCTRLID = 0x0361;  // -> the control's id
constexpr UINT WM_FW_ENABLE = 0x0362;        // wParam enable -> TRUE if it was disabled
constexpr UINT WM_FW_ISENABLED = 0x0363;
constexpr UINT WM_FW_SETFOCUS = 0x0365;  // -> HWND that had the focus
constexpr UINT WM_FW_ISICONIC = 0x0367;
constexpr UINT WM_FW_GETCLIENTRECT = 0x0369;  // lParam RECT*
constexpr UINT WM_FW_GETSYSTEMMENU = 0x036A;  // wParam revert -> CMenu*
constexpr UINT WM_FW_SETTIMER = 0x036B;       // wParam id, lParam TimerRequest* -> id or 0
constexpr UINT WM_FW_KILLTIMER = 0x036C;      // wParam id -> TRUE if it ran
constexpr UINT WM_FW_GETTEXTSTRING = 0x036F;  // lParam std::string* <- the whole text (UTF-8)

struct TimerRequest {
    UINT elapseMs;
    TIMERPROC proc;
};

class CMenu;
struct AFX_MSGMAP;

// The root of the classes that have a message map (windows and the application).
class CCmdTarget {
public:
    virtual ~CCmdTarget();
    // The class's message map; null for classes without one.
    virtual const AFX_MSGMAP* GetMessageMap() const;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
};

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;

    HWND GetSafeHwnd() const { return m_hWnd; }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Gives this object a handle with no visible window (a message-only window),
    // owned by the calling thread.
    BOOL CreateMessageWindow();
    // Releases the handle; messages still on their way to it are not handled.
    // An object that only stands for another's window just forgets the handle.
    void DestroyHandle();

    // The object behind a handle, when the calling thread owns it; else null.
    static CWnd* FromHandle(HWND hWnd);

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Sees key presses (WM_KEYDOWN / WM_SYSKEYDOWN, hwnd = the focused control)
    // before the dialog handles them; TRUE eats the key.
    virtual BOOL PreTranslateMessage(MSG* pMsg);

    // Window operations (see the promises above).
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsIconic() const;
    // Characters of the text, counted like the edit positions (EM_SETSEL).
    int GetWindowTextLength() const;
    void GetWindowText(CString& text) const;
    // Copies at most maxCount - 1 bytes and a zero; returns the bytes copied.
    int GetWindowText(LPSTR buffer, int maxCount) const;
    void SetWindowText(LPCTSTR text);
    void SetDlgItemText(int id, LPCTSTR text);
    int GetDlgItemText(int id, CString& text) const;
    CWnd* SetFocus();
    static CWnd* GetFocus();
    void GetClientRect(LPRECT rect) const;
    CMenu* GetSystemMenu(BOOL revert) const;
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc = nullptr);
    BOOL KillTimer(UINT_PTR id);
    HICON SetIcon(HICON icon, BOOL bigIcon);
    HICON GetIcon(BOOL bigIcon) const;

    // Default processing of the message this window is handling now.
    LRESULT Default();

protected:
    // Registers a new handle for this object on the calling thread.
    void AttachHandle();
};

// Sends a message to a window from any thread; see CWnd above.
LRESULT SendMessageA(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
inline LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(hWnd, message, wParam, lParam);
}
BOOL IsWindow(HWND hWnd);
BOOL EnableWindow(HWND hWnd, BOOL enable);
BOOL IsWindowEnabled(HWND hWnd);
int GetDlgCtrlID(HWND hWnd);
HWND GetDlgItem(HWND hDlg, int id);
HWND GetFocus();
HWND SetFocus(HWND hWnd);

// Message retrieval as far as the programs use it: handles the messages that
// other threads have sent to the calling thread's windows. No posted queue is
// kept here (posted work runs in the event loop), so it always returns FALSE.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
BOOL PeekMessageA(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax, UINT removeFlags);

namespace platform {

// The window system's answer to "which window has the keyboard focus"; the
// dialog framework installs it. Without one, nothing has the focus.
using FocusQuery = HWND (*)();
void SetFocusQuery(FocusQuery query);

// The message that the calling thread is handling now (innermost), or null.
const MSG* CurrentMessage();

}  // namespace platform
