/*
 * Keeps one process-wide table from handle numbers to window objects and the queues of their owner
 * threads, and carries messages through it. Most window operations here only pack their arguments
 * into a message for SendMessageA, which finds the owner's queue, runs a task there and calls the
 * object's WindowProc. Answers come back as the return value or through a pointer into the
 * sender's stack, which works because the sender waits. Each thread also keeps a stack of the
 * messages it is handling, from which Default() takes the innermost.
 */
#include "platform/core/wnd.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/event_pump.h"
#include "platform/core/thread_queue.h"

namespace {

// `wnd` is a plain pointer that the entry does not own. `owner` shares the queue, so the queue
// outlives its thread and a late send fails on a closed queue.
struct HandleEntry {
    CWnd* wnd;
    platform::ThreadQueuePtr owner;
};

// Handles are numbers that are never reused, so a stale handle finds nothing.
std::mutex g_handlesLock;
std::unordered_map<std::uintptr_t, HandleEntry> g_handles;
std::uintptr_t g_nextHandle = 0x10000;

std::atomic<platform::FocusQuery> g_focusQuery{nullptr};

// The messages being handled on this thread, innermost last (for Default()).
thread_local std::vector<MSG> t_current;

std::uintptr_t Key(HWND h) { return reinterpret_cast<std::uintptr_t>(h); }

// Copies the entry so that the lock is released before any handler runs: a handler may create or
// destroy windows, which takes the same non-recursive lock.
bool Lookup(HWND h, HandleEntry& out) {
    std::lock_guard lock(g_handlesLock);
    auto it = g_handles.find(Key(h));
    if (it == g_handles.end()) return false;
    out = it->second;
    return true;
}

}  // namespace

CCmdTarget::~CCmdTarget() = default;
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return nullptr; }
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() { return nullptr; }

CWnd::CWnd() = default;

CWnd::~CWnd() { DestroyHandle(); }

void CWnd::AttachHandle() {
    // Drops an earlier handle first, so that the object has one at most. This must come before the
    // lock below, which DestroyHandle takes too.
    DestroyHandle();
    platform::MarkUiThread();
    platform::AttachToEventLoop();
    std::lock_guard lock(g_handlesLock);
    const std::uintptr_t key = g_nextHandle++;
    g_handles[key] = HandleEntry{this, platform::CurrentThreadQueue()};
    m_hWnd = reinterpret_cast<HWND>(key);
}

BOOL CWnd::CreateMessageWindow() {
    AttachHandle();
    return TRUE;
}

void CWnd::DestroyHandle() {
    if (!m_hWnd) return;
    std::lock_guard lock(g_handlesLock);
    auto it = g_handles.find(Key(m_hWnd));
    // An object that merely holds another's handle fails the `this` test, so the real window's
    // entry stays.
    if (it != g_handles.end() && it->second.wnd == this) g_handles.erase(it);
    m_hWnd = nullptr;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    HandleEntry e;
    if (!Lookup(hWnd, e) || e.owner != platform::CurrentThreadQueue()) return nullptr;
    return e.wnd;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) { return DefWindowProc(message, wParam, lParam); }

// The 0 given here for an unhandled message is what the operations return as FALSE, null or a zero
// length.
LRESULT CWnd::DefWindowProc(UINT, WPARAM, LPARAM) { return 0; }

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// Null also when the child exists but belongs to another thread, since FromHandle answers the
// owner thread alone.
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }

int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }

BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }

BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }

BOOL CWnd::IsIconic() const { return SendMessageA(m_hWnd, WM_FW_ISICONIC, 0, 0) != 0; }

int CWnd::GetWindowTextLength() const { return static_cast<int>(SendMessageA(m_hWnd, WM_GETTEXTLENGTH, 0, 0)); }

void CWnd::GetWindowText(CString& text) const {
    std::string s;
    // If nobody handles the message, `s` stays empty and so does the result.
    SendMessageA(m_hWnd, WM_FW_GETTEXTSTRING, 0, reinterpret_cast<LPARAM>(&s));
    text = CString(std::string_view(s));
}

int CWnd::GetWindowText(LPSTR buffer, int maxCount) const {
    if (!buffer || maxCount <= 0) return 0;
    std::string s;
    SendMessageA(m_hWnd, WM_FW_GETTEXTSTRING, 0, reinterpret_cast<LPARAM>(&s));
    // Leaves room for the zero: with maxCount 5, "Hello" gives n = 4, so "Hell" is stored and 4
    // returned.
    const std::size_t n = std::min(s.size(), static_cast<std::size_t>(maxCount - 1));
    std::memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

void CWnd::SetWindowText(LPCTSTR text) {
    SendMessageA(m_hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
}

void CWnd::SetDlgItemText(int id, LPCTSTR text) {
    SendMessageA(::GetDlgItem(m_hWnd, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
}

int CWnd::GetDlgItemText(int id, CString& text) const {
    std::string s;
    SendMessageA(::GetDlgItem(m_hWnd, id), WM_FW_GETTEXTSTRING, 0, reinterpret_cast<LPARAM>(&s));
    text = CString(std::string_view(s));
    return text.GetLength();
}

CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }

CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }

void CWnd::GetClientRect(LPRECT rect) const {
    if (!rect) return;
    *rect = RECT{0, 0, 0, 0};
    SendMessageA(m_hWnd, WM_FW_GETCLIENTRECT, 0, reinterpret_cast<LPARAM>(rect));
}

CMenu* CWnd::GetSystemMenu(BOOL revert) const {
    return reinterpret_cast<CMenu*>(SendMessageA(m_hWnd, WM_FW_GETSYSTEMMENU, static_cast<WPARAM>(revert), 0));
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    // The request lives on this stack until the send returns, so a handler must copy what it wants
    // to keep.
    TimerRequest request{elapseMs, proc};
    return static_cast<UINT_PTR>(SendMessageA(m_hWnd, WM_FW_SETTIMER, id, reinterpret_cast<LPARAM>(&request)));
}

BOOL CWnd::KillTimer(UINT_PTR id) { return SendMessageA(m_hWnd, WM_FW_KILLTIMER, id, 0) != 0; }

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    return reinterpret_cast<HICON>(SendMessageA(m_hWnd, WM_SETICON, bigIcon ? 1 : 0, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL bigIcon) const {
    return reinterpret_cast<HICON>(SendMessageA(m_hWnd, WM_GETICON, bigIcon ? 1 : 0, 0));
}

LRESULT CWnd::Default() {
    const MSG* msg = platform::CurrentMessage();
    // If this window's handler has sent a message to a second window on the same thread, the
    // innermost message is the second window's until that returns; Default() on this one then
    // gives 0.
    if (!msg || !m_hWnd || msg->hwnd != m_hWnd) return 0;
    return DefWindowProc(msg->message, msg->wParam, msg->lParam);
}

// The task may capture locals by reference because SendToThread returns after the task has run or
// been refused; a refused one leaves the result 0. While waiting, the calling thread runs tasks
// sent to it, so its own windows may handle messages before this call returns.
LRESULT SendMessageA(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    HandleEntry e;
    if (!hWnd || !Lookup(hWnd, e)) return 0;
    LRESULT result = 0;
    // Looked up again on the owner thread: the window may have gone meanwhile.
    platform::SendToThread(e.owner, [&] {
        CWnd* wnd = CWnd::FromHandle(hWnd);
        if (!wnd) return;
        t_current.push_back(MSG{hWnd, message, wParam, lParam});
        // Pops in a destructor, so the stack stays matched even if WindowProc throws.
        struct Pop {
            ~Pop() { t_current.pop_back(); }
        } pop;
        result = wnd->WindowProc(message, wParam, lParam);
    });
    return result;
}

BOOL IsWindow(HWND hWnd) {
    HandleEntry e;
    return hWnd && Lookup(hWnd, e);
}

BOOL EnableWindow(HWND hWnd, BOOL enable) { return SendMessageA(hWnd, WM_FW_ENABLE, enable ? 1 : 0, 0) != 0; }

BOOL IsWindowEnabled(HWND hWnd) { return SendMessageA(hWnd, WM_FW_ISENABLED, 0, 0) != 0; }

int GetDlgCtrlID(HWND hWnd) { return static_cast<int>(SendMessageA(hWnd, WM_FW_GETDLGCTRLID, 0, 0)); }

HWND GetDlgItem(HWND hDlg, int id) {
    return reinterpret_cast<HWND>(SendMessageA(hDlg, WM_FW_GETDLGITEM, static_cast<WPARAM>(id), 0));
}

HWND GetFocus() {
    // Loaded once, so the test and the call use the same pointer even if another thread replaces
    // it in between.
    platform::FocusQuery query = g_focusQuery.load();
    return query ? query() : nullptr;
}

HWND SetFocus(HWND hWnd) { return reinterpret_cast<HWND>(SendMessageA(hWnd, WM_FW_SETFOCUS, 0, 0)); }

BOOL PeekMessageA(MSG*, HWND, UINT, UINT, UINT) {
    platform::RunSentTasks();
    return FALSE;
}

namespace platform {

void SetFocusQuery(FocusQuery query) { g_focusQuery.store(query); }

// The pointer goes into a vector that grows and shrinks with nested messages, so use it before
// anything else is sent or the handler returns.
const MSG* CurrentMessage() { return t_current.empty() ? nullptr : &t_current.back(); }

}  // namespace platform
