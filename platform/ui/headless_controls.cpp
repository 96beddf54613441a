// The controls of a dialog without a display: state answered by messages.
#include <strings.h>

#include <algorithm>
#include <cctype>

#include "platform/ui/dialog.h"
#include "platform/ui/headless_dialog_window.h"
#include "platform/ui/headless_icons.h"
#include "platform/ui/progress_ctrl.h"
#include "platform/ui/styles.h"

namespace platform {
namespace {

bool SameClass(const std::string& windowClass, const char* name) { return strcasecmp(windowClass.c_str(), name) == 0; }

// Window classes are compared without regard to case. One that matches none of these becomes
// Other, which still keeps its text and enabling and can be a tab stop.
HeadlessControl::Kind KindOf(const DialogItemTemplate& item) {
    using Kind = HeadlessControl::Kind;
    // The type bits hold a number, not flags, so they are masked and compared whole. Button types
    // other than the group box, check boxes included, count as PushButton and can click.
    if (SameClass(item.windowClass, "BUTTON"))
        return (item.style & BS_TYPEMASK) == BS_GROUPBOX ? Kind::GroupBox : Kind::PushButton;
    if (SameClass(item.windowClass, "EDIT")) return (item.style & ES_MULTILINE) ? Kind::MultiLineEdit : Kind::Edit;
    if (SameClass(item.windowClass, "STATIC")) return (item.style & SS_TYPEMASK) == SS_ICON ? Kind::Icon : Kind::Label;
    if (SameClass(item.windowClass, PROGRESS_CLASS)) return Kind::Progress;
    return Kind::Other;
}

// Goes through the signed type of pointer width so that a negative number packed into the unsigned
// WPARAM survives: -5 comes back as -5.
int IntOf(WPARAM value) { return static_cast<int>(static_cast<std::intptr_t>(value)); }

// Moves the bar to `position` (kept within the range); the previous position.
LRESULT MoveTo(ProgressState& bar, long long position) {
    const int previous = bar.position;
    // Clamped while still a long long, so a sum beyond int is cut to the range before it is
    // narrowed. std::clamp needs lower <= upper, which SetRange keeps true.
    bar.position = static_cast<int>(std::clamp<long long>(position, bar.lower, bar.upper));
    return previous;
}

LRESULT SetRange(ProgressState& bar, int lower, int upper) {
    // The answer packs the old limits as two 16-bit halves, lower in the low one: 0 to 100 gives
    // 0x00640000. Wider limits are cut here, though the bar keeps them whole.
    const LRESULT previous = (bar.lower & 0xFFFF) | ((bar.upper & 0xFFFF) << 16);
    bar.lower = lower;
    // A reversed range shrinks to its lower limit: 50 and 20 give 50 to 50, and the position
    // follows to 50.
    bar.upper = upper < lower ? lower : upper;
    bar.position = std::clamp(bar.position, bar.lower, bar.upper);
    return previous;
}

}  // namespace

// m_edit's initialiser reads m_kind, also through IsEdit(), so m_kind must stay declared before
// m_edit in the class.
HeadlessControl::HeadlessControl(DialogWindow& dialog, const DialogItemTemplate& item)
    : m_dialog(dialog),
      m_kind(KindOf(item)),
      m_id(item.id),
      m_style(item.style),
      m_enabled(!(item.style & WS_DISABLED)),
      m_text(item.text),
      m_edit(m_kind == Kind::MultiLineEdit, IsEdit() ? item.text : std::string()) {
    AttachHandle();
    if (m_kind == Kind::Icon && item.iconId) m_icon = LoadIconGroup(item.iconId);
}

// A disabled control is no tab stop, which is how DialogWindow::Show and MoveFocus pass over it.
bool HeadlessControl::IsTabStop() const {
    return (m_style & WS_TABSTOP) && m_enabled && m_kind != Kind::GroupBox && m_kind != Kind::Label &&
           m_kind != Kind::Icon;
}

LRESULT HeadlessControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETTEXT: SetText(lParam ? reinterpret_cast<const char*>(lParam) : ""); return TRUE;
    case WM_GETTEXTLENGTH: return IsEdit() ? m_edit.Length() : Utf16Length(m_text);
    case WM_FW_GETTEXTSTRING:
        // lParam points to the caller's std::string, which takes the whole text, so no buffer size
        // is involved.
        if (lParam) *reinterpret_cast<std::string*>(lParam) = Text();
        return TRUE;
    case WM_FW_GETDLGCTRLID: return m_id;
    case WM_FW_ENABLE: return Enable(wParam != 0);
    case WM_FW_ISENABLED: return m_enabled;
    case WM_FW_SETFOCUS: return reinterpret_cast<LRESULT>(TakeFocus());
    case WM_FW_ISICONIC: return FALSE;
    case EM_SETSEL:
        if (IsEdit()) m_edit.Select(static_cast<std::intptr_t>(wParam), static_cast<std::intptr_t>(lParam));
        return 0;
    case EM_REPLACESEL:
        if (IsEdit()) m_edit.ReplaceSelection(lParam ? reinterpret_cast<const char*>(lParam) : "");
        return 0;
    case EM_SCROLLCARET: return TRUE;
    // The cast back to a signed type lets -1 arrive as -1, which EditText takes as the caret's
    // line.
    case EM_LINEFROMCHAR: return IsEdit() ? m_edit.LineFromChar(static_cast<std::intptr_t>(wParam)) : 0;
    case EM_LINEINDEX: return IsEdit() ? m_edit.LineIndex(static_cast<std::intptr_t>(wParam)) : 0;
    case STM_SETICON: return reinterpret_cast<LRESULT>(ShowIcon(reinterpret_cast<HICON>(wParam)));
    case STM_GETICON: return reinterpret_cast<LRESULT>(m_icon);
    case BM_CLICK: Click(); return 0;
    default: {
        LRESULT result = 0;
        // The answer travels in `result`, apart from the handled flag, because 0 is a valid
        // answer, such as a bar at position 0.
        if (HandleProgress(message, wParam, lParam, result)) return result;
        return DefWindowProc(message, wParam, lParam);
    }
    }
}

// For an edit m_edit alone is current: m_text keeps the template's text and SetText leaves it
// untouched.
std::string HeadlessControl::Text() const { return IsEdit() ? m_edit.Get() : m_text; }

void HeadlessControl::SetText(const std::string& text) {
    if (IsEdit())
        m_edit.Set(text);
    else
        m_text = text;
}

BOOL HeadlessControl::Enable(bool enable) {
    const bool wasDisabled = !m_enabled;
    const bool hadFocus = HeadlessFocus() == m_hWnd;
    // Set before MoveFocus, whose search comes round to this control last. Still enabled, a lone
    // tab stop would get the focus back; as it is, the focus stays put when no other tab stop
    // exists.
    m_enabled = enable;
    // A control that loses its enabling hands the focus on.
    if (!enable && hadFocus) m_dialog.MoveFocus(this, true);
    return wasDisabled;
}

HWND HeadlessControl::TakeFocus() {
    // Read first, since FocusControl overwrites it. A disabled control is refused there, and the
    // answer is then the handle that still has the focus.
    const HWND previous = HeadlessFocus();
    m_dialog.FocusControl(this);
    return previous;
}

HICON HeadlessControl::ShowIcon(HICON icon) {
    if (m_kind != Kind::Icon) return nullptr;
    const HICON previous = m_icon;
    m_icon = icon;
    return previous;
}

// The dialog gets WM_COMMAND before this returns. Its handler may destroy the dialog, so nothing
// of the control is touched afterwards.
void HeadlessControl::Click() {
    // A disabled button does not click, as with a display.
    if (m_kind == Kind::PushButton && m_enabled) m_dialog.NotifyCommand(m_id, BN_CLICKED, m_hWnd);
}

bool HeadlessControl::HandleProgress(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (m_kind != Kind::Progress) return false;
    ProgressState& bar = m_progress;
    switch (message) {
    // This message carries both limits as 16-bit halves of lParam; PBM_SETRANGE32 passes each as a
    // full int.
    case PBM_SETRANGE: result = SetRange(bar, LOWORD(lParam), HIWORD(lParam)); return true;
    case PBM_SETRANGE32: result = SetRange(bar, IntOf(wParam), static_cast<int>(lParam)); return true;
    case PBM_GETRANGE:
        if (lParam) *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{bar.lower, bar.upper};
        result = wParam ? bar.lower : bar.upper;
        return true;
    case PBM_SETPOS: result = MoveTo(bar, IntOf(wParam)); return true;
    // Widened before the addition, so a large delta cannot overflow int.
    case PBM_DELTAPOS: result = MoveTo(bar, static_cast<long long>(bar.position) + IntOf(wParam)); return true;
    case PBM_SETSTEP:
        result = bar.step;
        bar.step = IntOf(wParam);
        return true;
    case PBM_STEPIT: {
        // Past the upper end, the bar starts again from the lower one.
        const long long next = static_cast<long long>(bar.position) + bar.step;
        // With 0 to 100, position 95 and step 10, next is 105 and the bar lands on 5. Exactly 100
        // stays at 100, and a negative step stops at the lower end.
        result = MoveTo(bar, next > bar.upper ? bar.lower + (next - bar.upper) : next);
        return true;
    }
    case PBM_GETPOS: result = bar.position; return true;
    default: return false;
    }
}

}  // namespace platform
