// Pictures of running windows (inspect.h), drawn by Qt.
#include "platform/ui/inspect.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include "platform/ui/dialog_window.h"
#include "platform/ui/styles.h"

namespace platform {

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
    // The command has to leave the menu open when SendMessageA returns, because it is found here
    // as Qt's active popup.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return false;
    menu->adjustSize();
    // The last submenu open beside its item, as when the user points at it.
    QMenu* sub = nullptr;
    const auto actions = menu->actions();
    // Walks from the last item backwards and stops at the first one that has a submenu.
    for (auto it = actions.rbegin(); it != actions.rend() && !sub; ++it) {
        if (!(*it)->menu()) continue;
        sub = (*it)->menu();
        menu->setActiveAction(*it);
        sub->adjustSize();
        sub->move(menu->mapToGlobal(menu->actionGeometry(*it).topRight()));
    }
    // Popups are placed in screen coordinates; subtracting this origin puts them in the widget's
    // own.
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    QRect area(QPoint(0, 0), widget->size());
    const QRect menuRect(menu->pos() - origin, menu->size());
    // The picture grows to cover the menu: a 300x200 window with a 120x150 menu at (0,-20) gives
    // an area from (0,-20) of 300x220.
    area |= menuRect;
    QRect subRect;
    if (sub) area |= (subRect = QRect(sub->pos() - origin, sub->size()));
    QPixmap image(area.size());
    image.fill(widget->palette().window().color());
    {
        QPainter painter(&image);
        // Moves the area's corner to the pixmap's (0,0); in that example the window is drawn 20
        // pixels down.
        painter.translate(-area.topLeft());
        painter.drawPixmap(0, 0, widget->grab());
        painter.drawPixmap(menuRect.topLeft(), menu->grab());
        if (sub) painter.drawPixmap(subRect.topLeft(), sub->grab());
    }
    // The painter's block has ended by now, so nothing is painting on the image when it is saved.
    menu->close();
    return image.save(QString::fromUtf8(path), "PNG");
}

}  // namespace platform
