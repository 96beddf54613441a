// Drawing as the programs use it: rectangles, the paint device context of a
// window's paint handler, icons and system metrics.
//
// Promises: a CPaintDC made inside a WM_PAINT handler paints on the window
// being painted; DrawIcon draws the icon's 32 x 32 image with its top left at
// (x, y) in client coordinates and tells the draw observer (inspect.h).
// Outside painting the DC draws nothing, but DrawIcon is still observed.
#pragma once

#include "platform/core/wnd.h"

class CPoint : public POINT {
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int x, int y) : POINT{x, y} {}
};

class CSize {
public:
    CSize() = default;
    CSize(int x, int y) : cx(x), cy(y) {}
    LONG cx = 0;
    LONG cy = 0;
};

class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    BOOL IsRectEmpty() const { return Width() <= 0 || Height() <= 0; }
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};

class CDC {
public:
    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON icon);
    BOOL DrawIcon(POINT point, HICON icon) { return DrawIcon(point.x, point.y, icon); }
    void FillSolidRect(const RECT& rect, DWORD rgb);
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    PAINTSTRUCT m_ps{};

protected:
    HWND m_hWnd;
};

BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
// SM_CXICON / SM_CYICON: 32; SM_CXSMICON / SM_CYSMICON: 16; the screen's size.
int GetSystemMetrics(int index);

inline constexpr DWORD RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<DWORD>(r) | (static_cast<DWORD>(g) << 8) | (static_cast<DWORD>(b) << 16);
}
