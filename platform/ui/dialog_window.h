// Inside the dialog framework: the Qt widgets behind a running dialog and its
// controls. Used by platform/ui itself and by tests that drive real widgets.
#pragma once

#include <QDialog>
#include <QFont>
#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/wnd.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/menu.h"
#include "platform/ui/resources.h"

class CDialog;
class QEventLoop;
class QLineEdit;
class QPlainTextEdit;
class QMenu;
class QPaintEvent;
class QPainter;
class QTimer;

namespace platform {

class DialogWindow;

QFont DialogFont(const std::string& face, int pointSize);

// The widget behind a handle (a dialog or one of its controls), or null.
QWidget* WidgetOf(HWND hWnd);
// The handle of the dialog or control that `widget` belongs to, or null.
HWND HandleOfWidget(const QWidget* widget);
void TagDialogWidget(QWidget* widget, HWND handle);

// One control: the window object registered for the control's handle.
class ControlWnd : public CWnd {
public:
    enum class Kind { PushButton, GroupBox, Edit, MultiLineEdit, Label, Icon, Other };

    ControlWnd(DialogWindow& dialog, const DialogItemTemplate& item, QWidget* parent, BaseUnits units);
    ~ControlWnd() override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    Kind kind() const { return m_kind; }
    int id() const { return m_id; }
    DWORD style() const { return m_style; }
    QWidget* widget() const { return m_widget; }
    bool IsTabStop() const;
    bool IsDefaultButton() const;
    // Selects an edit's whole text, as the dialog does when it moves the focus there.
    void SelectAll();
    // How often any control's whole text has been read (a copy of it made):
    // lets tests check that appending to an edit never does that.
    static long WholeTextReads();

private:
    // Construction: the widget for the template's item, its place, its focus.
    QWidget* MakeWidget(const DialogItemTemplate& item, QWidget* parent);
    QWidget* MakePushButton(const DialogItemTemplate& item, QWidget* parent);
    QWidget* MakeStatic(const DialogItemTemplate& item, QWidget* parent);
    void Place(const DialogItemTemplate& item, BaseUnits units);
    void SetFocusPolicy();

    std::string Text() const;
    void SetText(const std::string& text);
    int TextLength() const;

    // The edit widget behind the control, or null when it is not one.
    QLineEdit* LineEditWidget() const;
    QPlainTextEdit* MultiLineEditWidget() const;

    // The steps of WindowProc, one a message.
    BOOL Enable(bool enable);  // returns whether the control was disabled
    HWND TakeFocus();          // returns the handle that had the focus
    void Select(std::intptr_t start, LPARAM end);
    void ReplaceSelection(const char* utf8);
    int LineFromChar(std::intptr_t index) const;
    int LineIndex(std::intptr_t line) const;
    HICON ShowIcon(HICON icon);  // returns the icon it replaced

    DialogWindow& m_dialog;
    Kind m_kind;
    int m_id;
    DWORD m_style;
    std::string m_text;  // labels and group boxes: the text as given
    HICON m_icon = nullptr;
    QPointer<QWidget> m_widget;
};

// The Qt dialog widget; its events go to the DialogWindow.
class DialogWidget : public QDialog {
public:
    DialogWidget(DialogWindow& owner, QWidget* parent, Qt::WindowFlags flags);
    void DefaultPaint(QPaintEvent* event) { QDialog::paintEvent(event); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    DialogWindow& m_owner;
};

// A dialog's window while DoModal runs: widgets, controls, timers, system menu.
class DialogWindow : public QObject {
public:
    DialogWindow(CDialog& dialog, const DialogTemplate& dialogTemplate, QWidget* parentWidget);
    ~DialogWindow() override;

    CDialog& dialog() { return m_dialog; }
    DialogWidget* widget() const { return m_widget; }
    BaseUnits units() const { return m_units; }
    const std::vector<std::unique_ptr<ControlWnd>>& controls() const { return m_controls; }
    ControlWnd* ControlById(int id) const;
    ControlWnd* ControlOfWidget(const QWidget* widget) const;
    ControlWnd* FocusedControl() const;

    // Shows the window, gives the focus to the first tab stop (when asked), runs
    // the modal loop until EndDialog.
    void RunModal(bool focusFirstTabStop);
    void QuitLoop();

    // The dialog's default processing of one message (CDialog::DefWindowProc).
    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);

    // Keyboard focus moves as Tab / Shift+Tab do.
    void MoveFocus(bool forward);
    void FocusControl(ControlWnd* control);
    void ShowSystemMenu(const QPoint& globalPos);
    void ClickButton(ControlWnd* button);
    void NotifyCommand(int id, UINT code, HWND control);

    // Painting: set while a paint event runs the window's WM_PAINT.
    QPaintEvent* paintEvent() const { return m_paintEvent; }
    void Paint(QPaintEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool HandleKey(QKeyEvent* key);
    void BuildSystemMenu();
    // Adds `items` to the popup `menu`, submenus included; a choice is sent
    // to `self` as WM_SYSCOMMAND.
    void FillMenu(QMenu* menu, const CMenu& items, HWND self);
    ControlWnd* DefaultButton() const;

    // The steps of the default processing (Default), one a message or group.
    void RunCommand(WORD id, WORD code);
    void RunSystemCommand(UINT command);
    void EraseIconBackground(HDC dc);
    void SetTitle(const char* utf8);
    HICON SetIcon(WPARAM which, HICON icon);  // returns the icon it replaced
    HWND ControlHandle(std::intptr_t id) const;
    BOOL Enable(bool enable);  // returns whether the window was disabled
    HWND TakeFocus();          // returns the handle that had the focus
    CMenu* SystemMenu(bool revert);
    LRESULT SetTimer(UINT_PTR id, const TimerRequest* request);
    // The timer `id`, made on first use, connected to call `proc` (or to send WM_TIMER).
    QTimer* TimerCalling(UINT_PTR id, TIMERPROC proc);
    BOOL KillTimer(UINT_PTR id);

    CDialog& m_dialog;
    const DialogTemplate m_template;
    BaseUnits m_units;
    DialogWidget* m_widget = nullptr;  // owned; deleted with this object
    std::vector<std::unique_ptr<ControlWnd>> m_controls;
    std::map<UINT_PTR, QTimer*> m_timers;
    std::map<UINT_PTR, TIMERPROC> m_timerProcs;  // what each timer's connection calls
    CMenu m_systemMenu;
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
    QEventLoop* m_loop = nullptr;
    QPaintEvent* m_paintEvent = nullptr;
};

}  // namespace platform
