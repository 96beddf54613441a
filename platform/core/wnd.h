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
#pragma once

#include "platform/core/win_types.h"

class CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;

    HWND GetSafeHwnd() const { return m_hWnd; }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Gives this object a handle with no visible window (a message-only window),
    // owned by the calling thread.
    BOOL CreateMessageWindow();
    // Releases the handle; messages still on their way to it are not handled.
    void DestroyHandle();

    // The object behind a handle, when the calling thread owns it; else null.
    static CWnd* FromHandle(HWND hWnd);

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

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

// Message retrieval as far as the programs use it: handles the messages that
// other threads have sent to the calling thread's windows. No posted queue is
// kept here (posted work runs in the event loop), so it always returns FALSE.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
BOOL PeekMessageA(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax, UINT removeFlags);
