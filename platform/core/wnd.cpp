#include "platform/core/wnd.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/core/event_pump.h"
#include "platform/core/thread_queue.h"

namespace {

struct HandleEntry {
    CWnd* wnd;
    platform::ThreadQueuePtr owner;
};

// Handles are numbers that are never reused, so a stale handle finds nothing.
std::mutex g_handlesLock;
std::unordered_map<std::uintptr_t, HandleEntry> g_handles;
std::uintptr_t g_nextHandle = 0x10000;

std::uintptr_t Key(HWND h) { return reinterpret_cast<std::uintptr_t>(h); }

bool Lookup(HWND h, HandleEntry& out) {
    std::lock_guard lock(g_handlesLock);
    auto it = g_handles.find(Key(h));
    if (it == g_handles.end()) return false;
    out = it->second;
    return true;
}

}  // namespace

CWnd::CWnd() = default;

CWnd::~CWnd() { DestroyHandle(); }

void CWnd::AttachHandle() {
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
    g_handles.erase(Key(m_hWnd));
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

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT, WPARAM, LPARAM) { return 0; }

LRESULT SendMessageA(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    HandleEntry e;
    if (!hWnd || !Lookup(hWnd, e)) return 0;
    LRESULT result = 0;
    // Looked up again on the owner thread: the window may have gone meanwhile.
    platform::SendToThread(e.owner, [&] {
        if (CWnd* wnd = CWnd::FromHandle(hWnd)) result = wnd->WindowProc(message, wParam, lParam);
    });
    return result;
}

BOOL IsWindow(HWND hWnd) {
    HandleEntry e;
    return hWnd && Lookup(hWnd, e);
}

BOOL PeekMessageA(MSG*, HWND, UINT, UINT, UINT) {
    platform::RunSentTasks();
    return FALSE;
}
