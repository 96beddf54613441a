// Drawing as the programs use it: rectangles, the paint device context of a
// window's paint handler, icons and system metrics.
//
// Promises: a CPaintDC made inside a WM_PAINT handler paints on the window
// being painted; DrawIcon draws the icon's 32 x 32 image with its top left at
// (x, y) in client coordinates and tells the draw observer (inspect.h).
// Outside painting the DC draws nothing, but DrawIcon is still observed.
#pragma once

#include "platform/core/wnd.h"

class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};

class CDC {
public:
    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON icon);
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

protected:
    HWND m_hWnd;
};

BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
// SM_CXICON / SM_CYICON: 32.
int GetSystemMetrics(int index);
