// The window of a running dialog without a display: controls from the
// template, the dialog's default processing, timers on the loop, the focus.
#include "platform/ui/headless_dialog_window.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_internal.h"
#include "platform/ui/styles.h"

namespace platform {
namespace {

std::atomic<HWND> g_focus{nullptr};

// The focus as the window system would answer: a handle whose window has gone has none.
HWND FocusedHandle() {
    const HWND focus = g_focus.load();
    return IsWindow(focus) ? focus : nullptr;
}

DWORD TickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// The client area: the template's size in pixels of its font's nominal base
// units (a Chinese face at 96 dpi: half an em wide, one em high).
RECT TemplateClientRect(const DialogTemplate& dialogTemplate) {
    const int em = MulDiv(dialogTemplate.pointSize > 0 ? dialogTemplate.pointSize : 9, 96, 72);
    return RECT{0, 0, MulDiv(dialogTemplate.cx, em / 2, 4), MulDiv(dialogTemplate.cy, em, 8)};
}

}  // namespace

HWND HeadlessFocus() { return FocusedHandle(); }

void SetHeadlessFocus(HWND handle) { g_focus.store(handle); }

DialogWindow::DialogWindow(CDialog& dialog, const DialogTemplate& dialogTemplate, bool modal)
    : m_dialog(dialog),
      m_self(dialog.m_hWnd),
      m_template(dialogTemplate),
      m_modal(modal),
      m_caption(dialogTemplate.caption),
      m_enabled(!(dialogTemplate.style & WS_DISABLED)) {
    SetFocusQuery(&FocusedHandle);
    for (const DialogItemTemplate& item : m_template.items)
        m_controls.push_back(std::make_unique<HeadlessControl>(*this, item));
    BuildSystemMenu();
}

DialogWindow::~DialogWindow() { Detach(); }

void DialogWindow::Detach() {
    m_visible = false;
    m_timers.clear();
    for (const auto& control : m_controls) control->DestroyHandle();
}

HeadlessControl* DialogWindow::ControlById(int id) const {
    for (const auto& control : m_controls)
        if (control->id() == id) return control.get();
    return nullptr;
}

HeadlessControl* DialogWindow::FocusedControl() const {
    const HWND focus = HeadlessFocus();
    for (const auto& control : m_controls)
        if (focus && control->m_hWnd == focus) return control.get();
    return nullptr;
}

void DialogWindow::Show(bool focusFirstTabStop) {
    m_visible = true;
    if (!focusFirstTabStop) return;
    for (const auto& control : m_controls)
        if (control->IsTabStop()) {
            FocusControl(control.get());
            control->SelectAll();
            return;
        }
}

void DialogWindow::RunModal() {
    m_looping = true;
    RunDialogLoop();
    m_looping = false;
    m_visible = false;
}

void DialogWindow::End() {
    m_visible = false;
    // Ends only the loop this dialog runs: one that ends before its loop starts has none.
    if (m_modal && m_looping) QuitLoop();
}

void DialogWindow::BuildSystemMenu() { FillSystemMenu(m_systemMenu, m_template.style); }

void DialogWindow::NotifyCommand(int id, UINT code, HWND control) {
    SendMessageA(m_self, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code)),
                 reinterpret_cast<LPARAM>(control));
}

void DialogWindow::FocusControl(HeadlessControl* control) {
    if (!control || !control->IsEnabled()) return;
    m_focus = control->m_hWnd;
    SetHeadlessFocus(control->m_hWnd);
}

void DialogWindow::MoveFocus(const HeadlessControl* from, bool forward) {
    const std::size_t count = m_controls.size();
    std::size_t at = count;  // from none: the first (or last) tab stop
    for (std::size_t i = 0; i < count; ++i)
        if (m_controls[i].get() == from) at = i;
    for (std::size_t step = 1; step <= count; ++step) {
        const std::size_t i =
            at == count ? (forward ? step - 1 : count - step) : (forward ? at + step : at + count - step) % count;
        HeadlessControl* next = m_controls[i].get();
        if (!next->IsTabStop()) continue;
        FocusControl(next);
        // Moving into an edit selects its text, as dialogs do.
        next->SelectAll();
        return;
    }
}

LRESULT DialogWindow::Default(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: RunCommand(LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_CLOSE: NotifyCommand(IDCANCEL, BN_CLICKED, nullptr); return 0;
    case WM_SYSCOMMAND: RunSystemCommand(static_cast<UINT>(wParam) & 0xFFF0); return 0;
    case WM_ICONERASEBKGND: return TRUE;
    case WM_QUERYDRAGICON: return reinterpret_cast<LRESULT>(m_bigIcon);
    case WM_SETTEXT: m_caption = lParam ? reinterpret_cast<const char*>(lParam) : ""; return TRUE;
    case WM_GETTEXTLENGTH: return Utf16Length(m_caption);
    case WM_FW_GETTEXTSTRING:
        if (lParam) *reinterpret_cast<std::string*>(lParam) = m_caption;
        return TRUE;
    case WM_SETICON: return reinterpret_cast<LRESULT>(SetIcon(wParam, reinterpret_cast<HICON>(lParam)));
    case WM_GETICON: return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? m_bigIcon : m_smallIcon);
    case WM_FW_GETDLGITEM: return reinterpret_cast<LRESULT>(ControlHandle(static_cast<std::intptr_t>(wParam)));
    case WM_FW_GETDLGCTRLID: return 0;
    case WM_FW_ENABLE: return Enable(wParam != 0);
    case WM_FW_ISENABLED: return m_enabled;
    case WM_FW_ISICONIC: return FALSE;
    case WM_FW_SETFOCUS: return reinterpret_cast<LRESULT>(TakeFocus());
    case WM_FW_GETCLIENTRECT:
        if (lParam) *reinterpret_cast<RECT*>(lParam) = TemplateClientRect(m_template);
        return TRUE;
    case WM_FW_GETSYSTEMMENU: return reinterpret_cast<LRESULT>(SystemMenu(wParam != 0));
    case WM_FW_SETTIMER: return SetTimer(wParam, reinterpret_cast<const TimerRequest*>(lParam));
    case WM_FW_KILLTIMER: return KillTimer(wParam);
    default: return 0;  // WM_PAINT and the rest: nothing is drawn
    }
}

void DialogWindow::RunCommand(WORD id, WORD code) {
    // A click on OK or Cancel (or their accelerator, code 1) ends the dialog through its handlers.
    if (code != BN_CLICKED && code != 1) return;
    if (id == IDOK)
        m_dialog.OnOK();
    else if (id == IDCANCEL)
        m_dialog.OnCancel();
}

void DialogWindow::RunSystemCommand(UINT command) {
    // Only closing means anything without a screen; the window never minimises.
    if (command == SC_CLOSE) SendMessageA(m_self, WM_CLOSE, 0, 0);
}

HICON DialogWindow::SetIcon(WPARAM which, HICON icon) {
    HICON& slot = which == ICON_BIG ? m_bigIcon : m_smallIcon;
    const HICON previous = slot;
    slot = icon;
    return previous;
}

HWND DialogWindow::ControlHandle(std::intptr_t id) const {
    const HeadlessControl* control = ControlById(static_cast<int>(id));
    return control ? control->m_hWnd : nullptr;
}

BOOL DialogWindow::Enable(bool enable) {
    const bool wasDisabled = !m_enabled;
    m_enabled = enable;
    return wasDisabled;
}

HWND DialogWindow::TakeFocus() {
    const HWND previous = HeadlessFocus();
    // The dialog hands the focus to the control that had it last, as a window
    // that becomes active does.
    const bool controlLives = m_focus && CWnd::FromHandle(m_focus);
    SetHeadlessFocus(controlLives ? m_focus : m_self);
    return previous;
}

CMenu* DialogWindow::SystemMenu(bool revert) {
    if (!(m_template.style & WS_SYSMENU)) return nullptr;
    // Reverting puts the usual commands back and returns no menu.
    if (revert) {
        BuildSystemMenu();
        return nullptr;
    }
    return &m_systemMenu;
}

LRESULT DialogWindow::SetTimer(UINT_PTR id, const TimerRequest* request) {
    if (!request) return 0;
    Timer& slot = m_timers[id];
    slot.proc = request->proc;
    if (!slot.timer) {
        // Without a procedure the window gets WM_TIMER; the programs pass none.
        const HWND self = m_self;
        slot.timer = std::make_unique<LoopTimer>([this, self, id] {
            const auto it = m_timers.find(id);
            const TIMERPROC proc = it == m_timers.end() ? nullptr : it->second.proc;
            if (proc)
                proc(self, WM_TIMER, id, TickCount());
            else
                SendMessageA(self, WM_TIMER, id, 0);
        });
    }
    // Setting a timer again starts its period again.
    slot.timer->Start(static_cast<int>(std::min<UINT>(request->elapseMs, 0x7FFFFFFF)));
    return static_cast<LRESULT>(id);
}

BOOL DialogWindow::KillTimer(UINT_PTR id) {
    // The loop lets a timer's callback destroy its own timer.
    return m_timers.erase(id) ? TRUE : FALSE;
}

}  // namespace platform
