#include "platform/ui/dialog.h"

#include <QApplication>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/afx_message_box.h"
#include "platform/ui/app.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/resources.h"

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
    const std::size_t digits = i;
    long long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        if (value > max + 1LL) return false;
        ++i;
    }
    if (i == digits) return false;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i != text.size()) return false;
    if (negative) value = -value;
    if (value < min || value > max) return false;
    out = value;
    return true;
}

bool IsEdit(HWND control) {
    auto* wnd = dynamic_cast<platform::ControlWnd*>(CWnd::FromHandle(control));
    return wnd && (wnd->kind() == platform::ControlWnd::Kind::Edit ||
                   wnd->kind() == platform::ControlWnd::Kind::MultiLineEdit);
}

}  // namespace

BEGIN_MESSAGE_MAP(CDialog, CWnd)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    m_window.reset();
    DestroyHandle();
}

INT_PTR CDialog::DoModal() {
    if (m_window) return -1;  // already running
    const platform::DialogTemplate* dialogTemplate = platform::FindDialogTemplate(m_nIDTemplate);
    if (!dialogTemplate) {
        std::fprintf(stderr, "dialog template %u is not among the program's resources\n", m_nIDTemplate);
        return -1;
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "dialog %u cannot be shown: the window system is not started\n", m_nIDTemplate);
        return -1;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    // Owned by the given parent, else by the main window or the dialog in front.
    QWidget* parentWidget = m_pParentWnd ? platform::WidgetOf(m_pParentWnd->m_hWnd) : nullptr;
    if (!parentWidget) {
        CWnd* main = AfxGetMainWnd();
        if (main && main != this) parentWidget = platform::WidgetOf(main->m_hWnd);
    }
    if (!parentWidget) parentWidget = QApplication::activeModalWidget();

    m_ended = false;
    m_nModalResult = -1;
    AttachHandle();
    m_window = std::make_unique<platform::DialogWindow>(*this, *dialogTemplate, parentWidget);
    const BOOL focusFirst = OnInitDialog();
    if (!m_ended) m_window->RunModal(focusFirst != FALSE);
    // The loop also ends when the application quits: that counts as cancelling.
    const INT_PTR result = m_ended ? m_nModalResult : IDCANCEL;
    m_window.reset();
    DestroyHandle();
    return result;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    m_ended = true;
    if (m_window) m_window->QuitLoop();
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const DataExchangeFailure&) {
        return FALSE;
    }
    return TRUE;
}

void CDialog::GotoDlgCtrl(CWnd* control) {
    if (!m_window || !control) return;
    auto* target = dynamic_cast<platform::ControlWnd*>(CWnd::FromHandle(control->m_hWnd));
    if (!target) return;
    m_window->FocusControl(target);
    target->SelectAll();
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (platform::DispatchMessageMap(this, message, wParam, lParam, &result)) return result;
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return m_window ? m_window->Default(message, wParam, lParam) : 0;
}

BOOL CDialog::PreTranslateMessage(MSG*) { return FALSE; }

// ---- data exchange ----

CDataExchange::CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlgWnd) {}

HWND CDataExchange::PrepareCtrl(int id) {
    const HWND control = m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, id) : nullptr;
    if (!control && m_pDlgWnd && m_pDlgWnd->m_hWnd)
        std::fprintf(stderr, "data exchange: the dialog has no control %d\n", id);
    m_hWndLastControl = control;
    m_bEditLastControl = false;
    return control;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
    const HWND control = PrepareCtrl(id);
    m_bEditLastControl = control && IsEdit(control);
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
            pDX->Fail();
        }
        value = parsed;
    } else {
        const std::string shown = std::to_string(value);
        if (shown != text) SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    }
}

void DDX_Text(CDataExchange* pDX, int id, UINT& value) {
    long long v = value;
    ExchangeNumber(pDX, id, v, false);
    value = static_cast<UINT>(v);
}

void DDX_Text(CDataExchange* pDX, int id, int& value) {
    long long v = value;
    ExchangeNumber(pDX, id, v, true);
    value = static_cast<int>(v);
}
