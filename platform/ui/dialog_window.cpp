// The window of a running dialog: widgets from the template, the modal loop,
// the keyboard, the system menu, timers and painting.
#include "platform/ui/dialog_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QEventLoop>
#include <QKeyEvent>
#include <QActionGroup>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <cstdio>

#include "platform/core/event_pump.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_internal.h"
#include "platform/ui/gdi.h"
#include "platform/ui/icons.h"
#include "platform/ui/inspect_internal.h"
#include "platform/ui/styles.h"

namespace platform {
namespace {

// The focused control; while the window system has not activated the dialog
// in front yet, the control that will have the focus then.
HWND FocusedHandle() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) {
        if (QWidget* front = QApplication::activeModalWidget()) focus = front->focusWidget();
    }
    return focus ? HandleOfWidget(focus) : nullptr;
}

// The virtual-key code of a Qt key; 0 for keys nobody looks at. The programs
// look only at VK_RETURN; the others are there for PreTranslateMessage's sake.
WPARAM VirtualKey(int key) {
    // Virtual-key codes of letters and digits equal their ASCII codes, so Qt::Key_C gives 'C',
    // which is 67.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<WPARAM>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<WPARAM>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VK_F1 + static_cast<WPARAM>(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    // Qt reports Shift+Tab as a key of its own, Key_Backtab; both are the one Tab key here.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    default: return 0;
    }
}

}  // namespace

// ---- DialogWidget ----

DialogWidget::DialogWidget(DialogWindow& owner, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_owner(owner) {}

void DialogWidget::paintEvent(QPaintEvent* event) { m_owner.Paint(event); }

void DialogWidget::closeEvent(QCloseEvent* event) {
    // The close box is the system menu's close command.
    event->ignore();
    // With the event ignored, Qt does not hide the window itself. Unless the message map steps in,
    // SC_CLOSE leads to WM_CLOSE, then to the IDCANCEL command and OnCancel, which decides whether
    // the dialog ends.
    SendMessageA(m_owner.dialog().m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// QDialog's own version would hide the window without ending the modal run, so the request becomes
// a Cancel command instead.
void DialogWidget::reject() { m_owner.NotifyCommand(IDCANCEL, BN_CLICKED, nullptr); }

void DialogWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        m_owner.ShowSystemMenu(event->globalPosition().toPoint());
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

void DialogWidget::changeEvent(QEvent* event) {
    // Minimising and restoring change what the window paints (IsIconic).
    if (event->type() == QEvent::WindowStateChange) update();
    QDialog::changeEvent(event);
}

// ---- DialogWindow ----

DialogWindow::DialogWindow(CDialog& dialog, const DialogTemplate& dialogTemplate, QWidget* parentWidget)
    : m_dialog(dialog), m_template(dialogTemplate) {
    SetFocusQuery(&FocusedHandle);
    const std::string face = ResolveDialogFontFace(m_template.fontName);
    m_units = DialogBaseUnits(face, m_template.pointSize);

    // CustomizeWindowHint turns off Qt's default title bar hints, so the window gets only the ones
    // that the template's style adds below.
    Qt::WindowFlags flags = (parentWidget ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint;
    if (m_template.style & WS_CAPTION) flags |= Qt::WindowTitleHint;
    if (m_template.style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (m_template.style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
    // A fixed-size window still carries the maximise box its template gives it.
    if (m_template.style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    m_widget = new DialogWidget(*this, parentWidget, flags);
    m_widget->setFont(DialogFont(face, m_template.pointSize));
    m_widget->setWindowTitle(QString::fromStdString(m_template.caption));
    m_widget->setSizeGripEnabled(false);
    // The origin is 0, 0, so right and bottom are the size itself: with base units of 6 x 12, a
    // template of 200 x 100 units gives 200 * 6 / 4 = 300 by 100 * 12 / 8 = 150 pixels.
    const RECT client = DialogUnitsToPixels(m_units, 0, 0, m_template.cx, m_template.cy);
    m_widget->setFixedSize(client.right, client.bottom);
    TagDialogWidget(m_widget, m_dialog.m_hWnd);

    for (const DialogItemTemplate& item : m_template.items)
        m_controls.push_back(std::make_unique<ControlWnd>(*this, item, m_widget, m_units));
    // The first control of the template lies on top.
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) (*it)->widget()->raise();
    // Qt's own focus chain follows the template too (the dialog moves the focus itself).
    QWidget* previous = nullptr;
    // Links each focusable control to the one before it; controls that take no focus are left out
    // of the chain.
    for (const auto& control : m_controls) {
        if (control->widget()->focusPolicy() == Qt::NoFocus) continue;
        if (previous) QWidget::setTabOrder(previous, control->widget());
        previous = control->widget();
    }
    BuildSystemMenu();
    // Installed on the application rather than on the dialog, so that a key is seen before the
    // focused control consumes it. The destructor has to remove it again.
    qApp->installEventFilter(this);
}

DialogWindow::~DialogWindow() {
    // The filter goes first, so no key reaches a window that is half taken down. The timers are
    // children of m_widget: deleting them here detaches them from it, and the later delete of the
    // widget does not touch them again. The widget goes last, after the control objects built on
    // it.
    qApp->removeEventFilter(this);
    for (auto& [id, timer] : m_timers) delete timer;
    m_timers.clear();
    m_controls.clear();
    delete m_widget;
}

// Where several items share an id, the first one in the template is returned.
ControlWnd* DialogWindow::ControlById(int id) const {
    for (const auto& control : m_controls)
        if (control->id() == id) return control.get();
    return nullptr;
}

ControlWnd* DialogWindow::ControlOfWidget(const QWidget* widget) const {
    const HWND handle = HandleOfWidget(widget);
    for (const auto& control : m_controls)
        if (control->m_hWnd == handle) return control.get();
    return nullptr;
}

// Asks the dialog's own widget, which remembers its focus child even while another window is
// active.
ControlWnd* DialogWindow::FocusedControl() const { return ControlOfWidget(m_widget->focusWidget()); }

ControlWnd* DialogWindow::DefaultButton() const {
    for (const auto& control : m_controls)
        if (control->IsDefaultButton()) return control.get();
    // With no button marked as default, the control with the id IDOK stands in, but only if it is
    // a push button.
    ControlWnd* ok = ControlById(IDOK);
    return ok && ok->kind() == ControlWnd::Kind::PushButton ? ok : nullptr;
}

void DialogWindow::BuildSystemMenu() { FillSystemMenu(m_systemMenu, m_template.style); }

void DialogWindow::ShowSystemMenu(const QPoint& globalPos) {
    if (!(m_template.style & WS_SYSMENU)) return;
    // Restore is for a minimised or maximised window only; minimise and
    // maximise for one that is not so already.
    const bool iconic = m_widget->isMinimized();
    const bool zoomed = m_widget->isMaximized();
    // Refreshed before each showing, as the window's state may have changed: a minimised window
    // offers Restore and Maximise and has Minimise greyed.
    m_systemMenu.EnableMenuItem(SC_RESTORE, iconic || zoomed ? MF_ENABLED : MF_GRAYED);
    m_systemMenu.EnableMenuItem(SC_MINIMIZE, iconic ? MF_GRAYED : MF_ENABLED);
    m_systemMenu.EnableMenuItem(SC_MAXIMIZE, zoomed ? MF_GRAYED : MF_ENABLED);
    // popup() returns at once, so the menu must outlive this function; it lives on the heap and
    // deletes itself when closed.
    auto* menu = new QMenu(m_widget);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("systemMenu"));
    FillMenu(menu, m_systemMenu, m_dialog.m_hWnd);
    menu->popup(globalPos);
}

void DialogWindow::FillMenu(QMenu* menu, const CMenu& items, HWND self) {
    for (const CMenu::Item& item : items.Items()) {
        if (item.flags & MF_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        const QString text = QString::fromStdString(item.text);
        if (item.flags & MF_POPUP) {
            QMenu* sub = menu->addMenu(text);
            sub->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
            // For a popup item the id field carries the submenu's handle instead of a command, and
            // the submenu is filled by recursion.
            if (const CMenu* subItems = CMenu::FromHandle(reinterpret_cast<HMENU>(item.id)))
                FillMenu(sub, *subItems, self);
            continue;
        }
        QAction* action = menu->addAction(text);
        action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
        action->setData(QVariant::fromValue<qulonglong>(item.id));
        if (item.flags & MF_CHECKED) {
            action->setCheckable(true);
            action->setChecked(true);
            // A round mark: Qt draws one for an action of an exclusive group.
            if (item.flags & MFT_RADIOCHECK) (new QActionGroup(action))->addAction(action);
        }
        // Copied because the choice arrives long after this loop, when the reference to `item` is
        // no longer valid.
        const WPARAM command = item.id;
        // Delivered once the menu has closed, from the event loop.
        QObject::connect(action, &QAction::triggered, m_widget, [self, command] {
            QTimer::singleShot(0, [self, command] { SendMessageA(self, WM_SYSCOMMAND, command, 0); });
        });
    }
}

void DialogWindow::NotifyCommand(int id, UINT code, HWND control) {
    // The id goes in the low word and the code in the high word, as RunCommand takes them apart.
    // Both are cut to 16 bits, so an id of -1 travels as 0xFFFF.
    SendMessageA(m_dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code)),
                 reinterpret_cast<LPARAM>(control));
}

void DialogWindow::ClickButton(ControlWnd* button) {
    // A disabled button ignores the request, so Enter does nothing while the default button is
    // disabled.
    if (button && button->widget()->isEnabled()) SendMessageA(button->m_hWnd, BM_CLICK, 0, 0);
}

void DialogWindow::FocusControl(ControlWnd* control) {
    if (!control || !control->widget()->isEnabled()) return;
    control->widget()->setFocus(Qt::OtherFocusReason);
}

void DialogWindow::MoveFocus(bool forward) {
    std::vector<ControlWnd*> stops;
    // Gathered anew for each move, in template order, so that a control enabled or disabled in the
    // meantime is taken into account.
    for (const auto& control : m_controls)
        if (control->IsTabStop()) stops.push_back(control.get());
    if (stops.empty()) return;
    ControlWnd* current = FocusedControl();
    // When the focus is on no tab stop, moving forward begins at the first stop and moving
    // backward at the last.
    auto it = std::find(stops.begin(), stops.end(), current);
    std::size_t next;
    if (it == stops.end())
        next = forward ? 0 : stops.size() - 1;
    else {
        const std::size_t at = static_cast<std::size_t>(it - stops.begin());
        // Wraps at both ends. With three stops, forward from 2 gives 3 % 3 = 0, and backward from
        // 0 gives (0 + 3 - 1) % 3 = 2; adding the size first keeps the unsigned index from going
        // below zero.
        next = forward ? (at + 1) % stops.size() : (at + stops.size() - 1) % stops.size();
    }
    ControlWnd* target = stops[next];
    target->widget()->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Moving into an edit selects its text, as dialogs do.
    target->SelectAll();
}

bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* target = qobject_cast<QWidget*>(watched);
    // Keys for other windows, such as a message box or an open menu, are left to those windows.
    if (!target || target->window() != m_widget) return false;
    // Only the first delivery: to the focused control, or to the dialog when nothing has the focus.
    QWidget* focus = m_widget->focusWidget();
    // Qt offers a key that a widget ignores to its parent next, and the application's filter sees
    // that delivery as well. Without this test, one key press could run PreTranslateMessage more
    // than once.
    if (focus ? target != focus : target != m_widget) return false;
    return HandleKey(static_cast<QKeyEvent*>(event));
}

// True eats the key; false lets Qt deliver it to the focused widget as usual. The program's
// PreTranslateMessage comes first and can override all the dialog keys below.
bool DialogWindow::HandleKey(QKeyEvent* key) {
    const WPARAM vk = VirtualKey(key->key());
    const bool alt = key->modifiers() & Qt::AltModifier;
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    ControlWnd* focused = FocusedControl();
    // Keys without a virtual-key code skip PreTranslateMessage and go on to the switch.
    if (vk) {
        MSG msg{focused ? focused->m_hWnd : m_dialog.m_hWnd, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 0};
        if (m_dialog.PreTranslateMessage(&msg)) return true;
    }
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (ctrl || alt) return false;
        // Shift+Tab counts as backward whether it comes as Key_Backtab or as Key_Tab with the
        // Shift modifier.
        MoveFocus(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        if (alt) return false;
        // Left to the edit, which then inserts the line break itself.
        if (focused && focused->kind() == ControlWnd::Kind::MultiLineEdit && (focused->style() & ES_WANTRETURN))
            return false;
        // The focused button wins over the default one, so Enter on Cancel cancels.
        if (focused && focused->kind() == ControlWnd::Kind::PushButton) {
            ClickButton(focused);
            return true;
        }
        // If there is no default button at all, IDOK is still sent, so a dialog without an OK
        // button can be confirmed with Enter.
        if (ControlWnd* button = DefaultButton())
            ClickButton(button);
        else
            NotifyCommand(IDOK, BN_CLICKED, nullptr);
        return true;
    }
    case Qt::Key_Escape: {
        ControlWnd* cancel = ControlById(IDCANCEL);
        // A disabled Cancel button blocks Esc as well; a dialog that has no such control still
        // receives the command.
        if (cancel && !cancel->widget()->isEnabled()) return true;
        NotifyCommand(IDCANCEL, BN_CLICKED, cancel ? cancel->m_hWnd : nullptr);
        return true;
    }
    case Qt::Key_Space:
        if (!alt) return false;
        // Opens the system menu by way of a message, so the program's map can handle it first; the
        // default shows the menu at the dialog's top left corner.
        SendMessageA(m_dialog.m_hWnd, WM_SYSCOMMAND, SC_KEYMENU, ' ');
        return true;
    default: return false;
    }
}

void DialogWindow::RunModal(bool focusFirstTabStop) {
    ControlWnd* first = nullptr;
    for (const auto& control : m_controls)
        if (control->IsTabStop()) {
            first = control.get();
            break;
        }
    // Set before show(), because Qt does not apply a change of modality to a window that is
    // already visible.
    m_widget->setWindowModality(Qt::ApplicationModal);
    m_widget->show();
    m_widget->activateWindow();
    // When OnInitDialog returned FALSE, the focus stays where it put it.
    if (focusFirstTabStop && first) {
        first->widget()->setFocus(Qt::TabFocusReason);
        first->SelectAll();
    }
    // Showing and focusing can already run handlers that call EndDialog. m_loop is still null at
    // that point, so QuitLoop had nothing to stop, and a loop started now would wait on a hidden
    // window.
    if (m_dialog.m_ended) return;
    QEventLoop loop;
    // Points at a local object, so it is valid only while exec() runs and is cleared right after.
    m_loop = &loop;
    AttachToEventLoop();
    // Runs from inside the loop, once it has started; tying it to m_widget drops the call if the
    // widget is gone by then.
    QTimer::singleShot(0, m_widget, [this] { RunDialogShownCallback(m_dialog); });
    loop.exec(QEventLoop::DialogExec);
    m_loop = nullptr;
    m_widget->hide();
}

void DialogWindow::QuitLoop() {
    m_widget->hide();
    // m_loop is null when the dialog ends before its loop starts. quit() only asks the loop to
    // stop; exec() returns after the current handler has finished.
    if (m_loop) m_loop->quit();
}

void DialogWindow::Paint(QPaintEvent* event) {
    // A program that paints (WM_PAINT in its map) paints; Default() paints normally.
    if (!FindMessageEntry(m_dialog.GetMessageMap(), WM_PAINT, 0)) {
        m_widget->DefaultPaint(event);
        return;
    }
    // The outer event is kept and put back in case painting is entered again from within a
    // handler. A non-null m_paintEvent tells Default that a paint is under way.
    QPaintEvent* outer = m_paintEvent;
    m_paintEvent = event;
    SendMessageA(m_dialog.m_hWnd, WM_PAINT, 0, 0);
    m_paintEvent = outer;
}

// Reached through CDialog::DefWindowProc, for messages without a map entry or passed on by a
// handler. The replies are packed into LRESULT according to each message, and unknown messages
// answer 0.
LRESULT DialogWindow::Default(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: RunCommand(LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_CLOSE: NotifyCommand(IDCANCEL, BN_CLICKED, nullptr); return 0;
    // The low four bits are masked off before comparing, so 0xF063 is still SC_CLOSE, 0xF060.
    case WM_SYSCOMMAND: RunSystemCommand(static_cast<UINT>(wParam) & 0xFFF0); return 0;
    case WM_PAINT:
        // Outside a real paint event there is nothing to paint into, so a WM_PAINT sent by hand
        // does nothing here.
        if (m_paintEvent) m_widget->DefaultPaint(m_paintEvent);
        return 0;
    case WM_ICONERASEBKGND: EraseIconBackground(reinterpret_cast<HDC>(wParam)); return TRUE;
    case WM_QUERYDRAGICON: return reinterpret_cast<LRESULT>(m_bigIcon);
    case WM_SETTEXT: SetTitle(reinterpret_cast<const char*>(lParam)); return TRUE;
    case WM_GETTEXTLENGTH: return m_widget->windowTitle().size();
    case WM_FW_GETTEXTSTRING:
        if (lParam) *reinterpret_cast<std::string*>(lParam) = m_widget->windowTitle().toStdString();
        return TRUE;
    case WM_SETICON: return reinterpret_cast<LRESULT>(SetIcon(wParam, reinterpret_cast<HICON>(lParam)));
    case WM_GETICON: return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? m_bigIcon : m_smallIcon);
    case WM_FW_GETDLGITEM: return reinterpret_cast<LRESULT>(ControlHandle(static_cast<std::intptr_t>(wParam)));
    case WM_FW_GETDLGCTRLID: return 0;
    case WM_FW_ENABLE: return Enable(wParam != 0);
    case WM_FW_ISENABLED: return m_widget->isEnabled();
    case WM_FW_ISICONIC: return m_widget->isMinimized();
    case WM_FW_SETFOCUS: return reinterpret_cast<LRESULT>(TakeFocus());
    case WM_FW_GETCLIENTRECT:
        if (lParam) *reinterpret_cast<RECT*>(lParam) = RECT{0, 0, m_widget->width(), m_widget->height()};
        return TRUE;
    case WM_FW_GETSYSTEMMENU: return reinterpret_cast<LRESULT>(SystemMenu(wParam != 0));
    case WM_FW_SETTIMER: return SetTimer(wParam, reinterpret_cast<const TimerRequest*>(lParam));
    case WM_FW_KILLTIMER: return KillTimer(wParam);
    default: return 0;
    }
}

void DialogWindow::RunCommand(WORD id, WORD code) {
    // A click on OK or Cancel (or their accelerator, code 1) ends the dialog through its handlers.
    if (code != BN_CLICKED && code != 1) return;
    // Other ids fall through without effect; their commands are the message map's business.
    if (id == IDOK)
        m_dialog.OnOK();
    else if (id == IDCANCEL)
        m_dialog.OnCancel();
}

void DialogWindow::RunSystemCommand(UINT command) {
    switch (command) {
    // Sent as a message instead of calling OnCancel directly, so that a WM_CLOSE entry in the
    // program's map gets its turn.
    case SC_CLOSE: SendMessageA(m_dialog.m_hWnd, WM_CLOSE, 0, 0); break;
    case SC_MINIMIZE: m_widget->showMinimized(); break;
    case SC_MAXIMIZE:
        if (m_template.style & WS_MAXIMIZEBOX) m_widget->showMaximized();
        break;
    case SC_RESTORE: m_widget->showNormal(); break;
    case SC_MOVE:
        // The native window handle is null until Qt has created the window, and then there is
        // nothing to move.
        if (QWindow* window = m_widget->windowHandle()) window->startSystemMove();
        break;
    case SC_KEYMENU: ShowSystemMenu(m_widget->mapToGlobal(QPoint(0, 0))); break;
    default: break;
    }
}

void DialogWindow::EraseIconBackground(HDC dc) {
    // A device context without a painter is skipped.
    if (QPainter* painter = PainterOfDC(dc)) painter->fillRect(m_widget->rect(), m_widget->palette().window());
}

void DialogWindow::SetTitle(const char* utf8) { m_widget->setWindowTitle(QString::fromUtf8(utf8 ? utf8 : "")); }

HICON DialogWindow::SetIcon(WPARAM which, HICON icon) {
    // Any value other than ICON_BIG selects the small icon's slot.
    HICON& slot = which == ICON_BIG ? m_bigIcon : m_smallIcon;
    const HICON previous = slot;
    slot = icon;
    // The window shows one icon made of both: the big one's images and the small one's.
    QIcon shown = IconOf(m_bigIcon);
    const QIcon small = IconOf(m_smallIcon);
    // Adding the pixmaps size by size merges the small icon into the big one's set, and Qt picks
    // the fitting size for each place.
    for (const QSize& size : small.availableSizes()) shown.addPixmap(small.pixmap(size));
    m_widget->setWindowIcon(shown);
    return previous;
}

HWND DialogWindow::ControlHandle(std::intptr_t id) const {
    const ControlWnd* control = ControlById(static_cast<int>(id));
    return control ? control->m_hWnd : nullptr;
}

BOOL DialogWindow::Enable(bool enable) {
    // Read before the change, since the reply tells whether the window was disabled until now, as
    // EnableWindow does.
    const bool wasDisabled = !m_widget->isEnabled();
    m_widget->setEnabled(enable);
    return wasDisabled;
}

HWND DialogWindow::TakeFocus() {
    // Has to be asked before the focus moves, or the dialog itself would be reported as the
    // previous holder.
    const HWND previous = ::GetFocus();
    m_widget->activateWindow();
    m_widget->setFocus(Qt::OtherFocusReason);
    return previous;
}

CMenu* DialogWindow::SystemMenu(bool revert) {
    if (!(m_template.style & WS_SYSMENU)) return nullptr;
    // Reverting puts the usual commands back and returns no menu.
    if (revert) {
        BuildSystemMenu();
        return nullptr;
    }
    // Points at the member itself, so entries the program appends show up the next time
    // ShowSystemMenu builds the menu. The pointer lasts only as long as this window.
    return &m_systemMenu;
}

LRESULT DialogWindow::SetTimer(UINT_PTR id, const TimerRequest* request) {
    if (!request) return 0;
    // The period below is capped at 0x7FFFFFFF because QTimer takes an int; 0xFFFFFFFF would
    // otherwise turn into -1.
    QTimer* timer = TimerCalling(id, request->proc);
    // Setting a timer again starts its period again.
    timer->start(static_cast<int>(std::min<UINT>(request->elapseMs, 0x7FFFFFFF)));
    return static_cast<LRESULT>(id);
}

QTimer* DialogWindow::TimerCalling(UINT_PTR id, TIMERPROC proc) {
    // A reference to the map's slot: an unknown id creates a null entry here, and storing the new
    // timer through it fills the map.
    QTimer*& timer = m_timers[id];
    // A timer set again with the same procedure keeps its connection
    // (lamps set theirs for every batch of bytes).
    if (timer && m_timerProcs[id] == proc) return timer;
    if (!timer) {
        timer = new QTimer(m_widget);
        // Never early (a coarse timer may come 5% soon): a lamp stays lit its full time.
        timer->setTimerType(Qt::PreciseTimer);
    }
    // Drops the connection to the old procedure; otherwise both the old and the new one would be
    // called on each tick.
    timer->disconnect();
    // Without a procedure the window gets WM_TIMER; the programs pass none.
    const HWND self = m_dialog.m_hWnd;
    QObject::connect(timer, &QTimer::timeout, m_widget, [self, id, proc] {
        if (proc)
            proc(self, WM_TIMER, id, static_cast<DWORD>(QDateTime::currentMSecsSinceEpoch()));
        else
            SendMessageA(self, WM_TIMER, id, 0);
    });
    m_timerProcs[id] = proc;
    return timer;
}

BOOL DialogWindow::KillTimer(UINT_PTR id) {
    // An unknown id answers FALSE and changes nothing.
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return FALSE;
    it->second->stop();
    // Deleted later, not at once, because a timer is often killed from its own timeout handler,
    // while Qt is still inside that object's signal.
    it->second->deleteLater();
    m_timers.erase(it);
    // Both maps are cleared together, so setting the same id again starts with a fresh timer and
    // connection.
    m_timerProcs.erase(id);
    return TRUE;
}

}  // namespace platform
