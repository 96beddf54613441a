/*
 * Turns device context handles into Qt painters. A CPaintDC allocates a context, enters its
 * address in a shared set and uses that address as the HDC; calls given a handle look it up there
 * first, and the destructor withdraws it.
 */
#include "platform/ui/gdi.h"

#include <QPainter>
#include <mutex>
#include <set>

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/icons.h"
#include "platform/ui/inspect_internal.h"
#include "platform/ui/styles.h"

namespace platform {
namespace {

// What an HDC names: the window it paints and, during painting, the painter.
struct DeviceContext {
    HWND window;
    // Null unless the window is a dialog inside its paint event.
    QPainter* painter;
};

std::mutex g_lock;
std::set<const DeviceContext*> g_live;

const DeviceContext* Lookup(HDC dc) {
    std::lock_guard lock(g_lock);
    // Compared by address before any dereference, so a null or withdrawn handle gives null.
    auto* context = reinterpret_cast<const DeviceContext*>(dc);
    return g_live.count(context) ? context : nullptr;
}

}  // namespace

QPainter* PainterOfDC(HDC dc) {
    const DeviceContext* context = Lookup(dc);
    return context ? context->painter : nullptr;
}

}  // namespace platform

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
    QPainter* painter = nullptr;
    auto* dialog = dynamic_cast<CDialog*>(wnd);
    platform::DialogWindow* window = dialog ? dialog->Window() : nullptr;
    // Qt lets a widget be painted only during its paint event.
    if (window && window->paintEvent()) {
        painter = new QPainter(window->widget());
    }
    auto* context = new platform::DeviceContext{m_hWnd, painter};
    {
        std::lock_guard lock(platform::g_lock);
        platform::g_live.insert(context);
    }
    m_hDC = reinterpret_cast<HDC>(context);
}

CPaintDC::~CPaintDC() {
    auto* context = reinterpret_cast<platform::DeviceContext*>(m_hDC);
    {
        // Withdrawn before the deletes, so Lookup cannot return a freed context.
        std::lock_guard lock(platform::g_lock);
        platform::g_live.erase(context);
    }
    delete context->painter;
    delete context;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    const platform::DeviceContext* context = platform::Lookup(dc);
    if (!context || !icon) return FALSE;
    // Comes before the pixmap check, so the observer is told even when a null pixmap makes the
    // call return FALSE.
    platform::NotifyDrawIcon(context->window, x, y, icon);
    if (context->painter) {
        const QPixmap pixmap = platform::IconPixmap(icon, GetSystemMetrics(SM_CXICON));
        if (pixmap.isNull()) return FALSE;
        context->painter->drawPixmap(x, y, pixmap);
    }
    return TRUE;
}
