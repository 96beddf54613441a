// Drawing without a display: nothing is drawn. A paint DC names its window,
// so that DrawIcon is still observed (inspect.h).
#include <mutex>
#include <set>

#include "platform/ui/gdi.h"
#include "platform/ui/inspect_internal.h"

namespace platform {
namespace {

struct DeviceContext {
    HWND window;
};

std::mutex g_lock;
// Addresses of the paint DCs that exist now. Lookup only compares a handle with them, so a null or
// unknown HDC is turned down without being dereferenced.
std::set<const DeviceContext*> g_live;

const DeviceContext* Lookup(HDC dc) {
    std::lock_guard lock(g_lock);
    auto* context = reinterpret_cast<const DeviceContext*>(dc);
    return g_live.count(context) ? context : nullptr;
}

}  // namespace

QPainter* PainterOfDC(HDC) { return nullptr; }

}  // namespace platform

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
    // The handle is the address of this heap object, which the CPaintDC owns until its destructor.
    auto* context = new platform::DeviceContext{m_hWnd};
    {
        std::lock_guard lock(platform::g_lock);
        platform::g_live.insert(context);
    }
    m_hDC = reinterpret_cast<HDC>(context);
}

CPaintDC::~CPaintDC() {
    auto* context = reinterpret_cast<platform::DeviceContext*>(m_hDC);
    {
        std::lock_guard lock(platform::g_lock);
        // Leaves the set before the memory is freed, since a later allocation could get the same
        // address.
        platform::g_live.erase(context);
    }
    delete context;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    const platform::DeviceContext* context = platform::Lookup(dc);
    if (!context || !icon) return FALSE;
    // Called after Lookup has released g_lock, so an observer may construct or use paint DCs
    // itself.
    platform::NotifyDrawIcon(context->window, x, y, icon);
    return TRUE;
}
