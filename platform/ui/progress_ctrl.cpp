// CProgressCtrl: its operations as messages to the control (progress_ctrl.h).
#include "platform/ui/progress_ctrl.h"

#include <cstdint>

namespace {

LPARAM Param(int value) { return static_cast<LPARAM>(value); }
// Widens through the signed intptr_t, so a negative int keeps its sign bits and the control can
// convert it back.
WPARAM WParam(int value) { return static_cast<WPARAM>(static_cast<std::intptr_t>(value)); }

}  // namespace

void CProgressCtrl::SetRange32(int lower, int upper) { SendMessage(PBM_SETRANGE32, WParam(lower), Param(upper)); }

// Both limits come from the PBRANGE that the control fills during the call, not from the message's
// result. It starts as zeros, so an unanswered message yields 0 and 0.
void CProgressCtrl::GetRange(int& lower, int& upper) const {
    PBRANGE range{0, 0};
    SendMessageA(m_hWnd, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    lower = range.iLow;
    upper = range.iHigh;
}

int CProgressCtrl::SetPos(int position) { return static_cast<int>(SendMessage(PBM_SETPOS, WParam(position))); }

int CProgressCtrl::GetPos() const { return static_cast<int>(SendMessageA(m_hWnd, PBM_GETPOS, 0, 0)); }

int CProgressCtrl::OffsetPos(int step) { return static_cast<int>(SendMessage(PBM_DELTAPOS, WParam(step))); }

int CProgressCtrl::SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, WParam(step))); }

// Returns the position before the step, so a caller wanting the new one asks GetPos.
int CProgressCtrl::StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
