#include "platform/ui/controls.h"

HICON CStatic::SetIcon(HICON icon) {
    return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon), 0));
}

HICON CStatic::GetIcon() const { return reinterpret_cast<HICON>(SendMessageA(m_hWnd, STM_GETICON, 0, 0)); }

void CEdit::SetSel(int start, int end, BOOL noScroll) {
    SendMessage(EM_SETSEL, static_cast<WPARAM>(static_cast<std::intptr_t>(start)), end);
    if (!noScroll) SendMessage(EM_SCROLLCARET, 0, 0);
}

void CEdit::GetSel(int& start, int& end) const {
    DWORD s = 0, e = 0;
    SendMessageA(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s);
    end = static_cast<int>(e);
}

void CEdit::ReplaceSel(LPCTSTR text, BOOL canUndo) {
    SendMessage(EM_REPLACESEL, static_cast<WPARAM>(canUndo), reinterpret_cast<LPARAM>(text ? text : ""));
}

int CEdit::GetLineCount() const { return static_cast<int>(SendMessageA(m_hWnd, EM_GETLINECOUNT, 0, 0)); }

int CEdit::LineFromChar(int index) const {
    return static_cast<int>(SendMessageA(m_hWnd, EM_LINEFROMCHAR, static_cast<WPARAM>(static_cast<std::intptr_t>(index)), 0));
}

int CEdit::LineIndex(int line) const {
    return static_cast<int>(SendMessageA(m_hWnd, EM_LINEINDEX, static_cast<WPARAM>(static_cast<std::intptr_t>(line)), 0));
}

BOOL CEdit::SetReadOnly(BOOL readOnly) { return SendMessage(EM_SETREADONLY, static_cast<WPARAM>(readOnly), 0) != 0; }

void CButton::Click() { SendMessage(BM_CLICK, 0, 0); }
