/*
 * Wraps edit and static control messages as typed calls: the arguments are packed into WPARAM and
 * LPARAM and the reply is cast back, with nothing cached here.
 */
#include "platform/ui/controls.h"

HICON CStatic::SetIcon(HICON icon) {
    return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon), 0));
}

HICON CStatic::GetIcon() const { return reinterpret_cast<HICON>(SendMessageA(m_hWnd, STM_GETICON, 0, 0)); }

void CEdit::SetSel(int start, int end, BOOL noScroll) {
    // Going through intptr_t keeps the sign, so a start of -1 fills the whole WPARAM and still
    // reads as no selection.
    SendMessage(EM_SETSEL, static_cast<WPARAM>(static_cast<std::intptr_t>(start)), end);
    if (!noScroll) SendMessage(EM_SCROLLCARET, 0, 0);
}

void CEdit::ReplaceSel(LPCTSTR text, BOOL canUndo) {
    SendMessage(EM_REPLACESEL, static_cast<WPARAM>(canUndo), reinterpret_cast<LPARAM>(text ? text : ""));
}

int CEdit::LineFromChar(int index) const {
    return static_cast<int>(
        SendMessageA(m_hWnd, EM_LINEFROMCHAR, static_cast<WPARAM>(static_cast<std::intptr_t>(index)), 0));
}

int CEdit::LineIndex(int line) const {
    return static_cast<int>(
        SendMessageA(m_hWnd, EM_LINEINDEX, static_cast<WPARAM>(static_cast<std::intptr_t>(line)), 0));
}
