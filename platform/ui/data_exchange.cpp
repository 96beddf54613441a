// Dialog data exchange: UpdateData and the DDX_ functions (dialog.h), on the
// window operations every implementation answers.
#include <climits>
#include <cstdio>
#include <string>

#include "platform/ui/afx_message_box.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_internal.h"

namespace {

// How CDataExchange::Fail ends an exchange: UpdateData catches it.
struct DataExchangeFailure {};

// An unsigned (or signed) decimal number with optional blanks around it, as the
// framework reads number fields; false for anything else, also out of range.
bool ParseNumber(const std::string& text, bool allowSign, long long min, long long max, long long& out) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-' && !allowSign) return false;
        negative = text[i] == '-';
        ++i;
    }
    // Remembers where the digits begin, so that a blank text or a lone sign is told from a number
    // further down.
    const std::size_t digits = i;
    long long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        // The magnitude may reach max + 1 because the sign is applied later: "-2147483648" gets to
        // 2147483648 here and becomes INT_MIN, while the same digits without a sign fail the range
        // test below. Stopping this early also keeps a long row of digits from overflowing
        // `value`.
        if (value > max + 1LL) return false;
        ++i;
    }
    if (i == digits) return false;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // Text left after the trailing blanks, as in "12a" or "1 2", makes the whole field invalid.
    if (i != text.size()) return false;
    if (negative) value = -value;
    if (value < min || value > max) return false;
    // Written on success only; on a false return the caller's variable keeps what it had.
    out = value;
    return true;
}

}  // namespace

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    // A failing field throws out of DoDataExchange, so members exchanged before it keep their new
    // values.
    try {
        DoDataExchange(&dx);
    } catch (const DataExchangeFailure&) {
        return FALSE;
    }
    return TRUE;
}

CDataExchange::CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlgWnd) {}

HWND CDataExchange::PrepareCtrl(int id) {
    const HWND control = m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, id) : nullptr;
    if (!control && m_pDlgWnd && m_pDlgWnd->m_hWnd)
        std::fprintf(stderr, "data exchange: the dialog has no control %d\n", id);
    // Recorded even when null, so that Fail never puts the focus on the field of an earlier call.
    m_hWndLastControl = control;
    m_bEditLastControl = false;
    return control;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
    const HWND control = PrepareCtrl(id);
    // Has to follow PrepareCtrl, which clears the flag.
    m_bEditLastControl = control && platform::IsEditControl(control);
    return control;
}

void CDataExchange::Fail() {
    if (m_bSaveAndValidate && m_hWndLastControl) {
        // Back to the field that failed, its text selected for typing over.
        ::SetFocus(m_hWndLastControl);
        if (m_bEditLastControl) SendMessageA(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
    throw DataExchangeFailure{};
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    // A member still bound to a live window is left alone; a handle whose window is gone is bound
    // anew, as when the dialog is run a second time.
    if (control.m_hWnd && IsWindow(control.m_hWnd)) return;
    const HWND handle = pDX->PrepareCtrl(id);
    if (handle) control.m_hWnd = handle;
}

void DDX_Text(CDataExchange* pDX, int id, CString& value) {
    const HWND control = pDX->PrepareEditCtrl(id);
    if (!control) return;
    std::string text;
    SendMessageA(control, WM_FW_GETTEXTSTRING, 0, reinterpret_cast<LPARAM>(&text));
    if (pDX->m_bSaveAndValidate) {
        value = CString(std::string_view(text));
    } else if (text != value.str()) {
        // Only a changed text is set: the caret and the scrolling of an unchanged field stay.
        SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.GetString()));
    }
}

static void ExchangeNumber(CDataExchange* pDX, int id, long long& value, bool isSigned) {
    const HWND control = pDX->PrepareEditCtrl(id);
    if (!control) return;
    std::string text;
    SendMessageA(control, WM_FW_GETTEXTSTRING, 0, reinterpret_cast<LPARAM>(&text));
    if (pDX->m_bSaveAndValidate) {
        long long parsed = 0;
        const bool ok = isSigned ? ParseNumber(text, true, INT_MIN, INT_MAX, parsed)
                                 : ParseNumber(text, false, 0, UINT_MAX, parsed);
        if (!ok) {
            AfxMessageBox(isSigned ? "请输入一个整数。" : "请输入一个正整数。", MB_ICONEXCLAMATION);
            // Fail throws, so the assignment below is skipped. It comes after the message box so
            // that the focus is set once the box has closed.
            pDX->Fail();
        }
        value = parsed;
    } else {
        const std::string shown = std::to_string(value);
        if (shown != text) SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    }
}

void DDX_Text(CDataExchange* pDX, int id, UINT& value) {
    // Starts from the current value: when the control does not exist, ExchangeNumber returns early
    // and the same number is written back.
    long long v = value;
    ExchangeNumber(pDX, id, v, false);
    value = static_cast<UINT>(v);
}

void DDX_Text(CDataExchange* pDX, int id, int& value) {
    long long v = value;
    ExchangeNumber(pDX, id, v, true);
    // The cast loses nothing, as ParseNumber accepted only INT_MIN to INT_MAX.
    value = static_cast<int>(v);
}
