// CProgressCtrl: a progress bar control (window class PROGRESS_CLASS,
// "msctls_progress32", in a dialog template), on Qt's QProgressBar.
//
// Its operations are messages sent to the control's handle, with the original
// platform's numbers: a range of 32-bit positions (default 0 to 100), the
// position kept within the range, a step for StepIt (default 10). A position
// set outside the range is taken as the nearer end. The bar shows no text of
// its own; the dialog says what it measures.
#pragma once

#include "platform/core/wnd.h"

inline constexpr const char PROGRESS_CLASS[] = "msctls_progress32";

// Progress bar messages (their numbers on the original platform).
constexpr UINT PBM_SETRANGE = 0x0401;    // lParam: MAKELPARAM(lower, upper) of 16-bit values
constexpr UINT PBM_SETPOS = 0x0402;      // wParam position -> previous position
constexpr UINT PBM_DELTAPOS = 0x0403;    // wParam step -> previous position
constexpr UINT PBM_SETSTEP = 0x0404;     // wParam step -> previous step
constexpr UINT PBM_STEPIT = 0x0405;      // -> previous position
constexpr UINT PBM_SETRANGE32 = 0x0406;  // wParam lower, lParam upper
constexpr UINT PBM_GETRANGE = 0x0407;    // wParam TRUE: lower, FALSE: upper; lParam PBRANGE* or null
constexpr UINT PBM_GETPOS = 0x0408;      // -> position

struct PBRANGE {
    int iLow;
    int iHigh;
};

class CProgressCtrl : public CWnd {
public:
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    // Returns the previous position.
    int SetPos(int position);
    int GetPos() const;
    int OffsetPos(int step);
    int SetStep(int step);
    int StepIt();
};
