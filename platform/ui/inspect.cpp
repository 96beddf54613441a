#include "platform/ui/inspect.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <atomic>
#include <deque>
#include <mutex>

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/inspect_internal.h"

namespace platform {
namespace {

std::mutex g_lock;
std::deque<std::function<void(CDialog&)>> g_shownCallbacks;
DrawIconObserver g_drawObserver;
std::atomic<bool> g_keepSink{false};

}  // namespace

void OnNextDialogShown(std::function<void(CDialog&)> callback) {
    std::lock_guard lock(g_lock);
    g_shownCallbacks.push_back(std::move(callback));
}

void RunDialogShownCallback(CDialog& dialog) {
    std::function<void(CDialog&)> callback;
    {
        std::lock_guard lock(g_lock);
        if (g_shownCallbacks.empty()) return;
        callback = std::move(g_shownCallbacks.front());
        g_shownCallbacks.pop_front();
    }
    callback(dialog);
}

bool SaveWindowImage(CWnd* wnd, const char* path) {
    QWidget* widget = wnd ? WidgetOf(wnd->m_hWnd) : nullptr;
    if (!widget || !path) return false;
    return widget->grab().save(QString::fromUtf8(path), "PNG");
}

bool SaveSystemMenuImage(CWnd* wnd, const char* path) {
    QWidget* widget = wnd ? WidgetOf(wnd->m_hWnd) : nullptr;
    if (!widget || !path) return false;
    // Opened as Alt+Space opens it.
    SendMessageA(wnd->m_hWnd, WM_SYSCOMMAND, SC_KEYMENU, ' ');
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return false;
    menu->adjustSize();
    // The last submenu open beside its item, as when the user points at it.
    QMenu* sub = nullptr;
    const auto actions = menu->actions();
    for (auto it = actions.rbegin(); it != actions.rend() && !sub; ++it) {
        if (!(*it)->menu()) continue;
        sub = (*it)->menu();
        menu->setActiveAction(*it);
        sub->adjustSize();
        sub->move(menu->mapToGlobal(menu->actionGeometry(*it).topRight()));
    }
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    QRect area(QPoint(0, 0), widget->size());
    const QRect menuRect(menu->pos() - origin, menu->size());
    area |= menuRect;
    QRect subRect;
    if (sub) area |= (subRect = QRect(sub->pos() - origin, sub->size()));
    QPixmap image(area.size());
    image.fill(widget->palette().window().color());
    {
        QPainter painter(&image);
        painter.translate(-area.topLeft());
        painter.drawPixmap(0, 0, widget->grab());
        painter.drawPixmap(menuRect.topLeft(), menu->grab());
        if (sub) painter.drawPixmap(subRect.topLeft(), sub->grab());
    }
    menu->close();
    return image.save(QString::fromUtf8(path), "PNG");
}

DrawIconObserver SetDrawIconObserver(DrawIconObserver observer) {
    std::lock_guard lock(g_lock);
    DrawIconObserver previous = std::move(g_drawObserver);
    g_drawObserver = std::move(observer);
    return previous;
}

void NotifyDrawIcon(HWND window, int x, int y, HICON icon) {
    DrawIconObserver observer;
    {
        std::lock_guard lock(g_lock);
        observer = g_drawObserver;
    }
    if (observer) observer(DrawIconCall{window, x, y, icon});
}

void KeepMessageBoxSinkAtEntry(bool keep) { g_keepSink = keep; }

bool KeepsMessageBoxSinkAtEntry() { return g_keepSink; }

}  // namespace platform
