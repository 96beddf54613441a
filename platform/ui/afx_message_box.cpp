#include "platform/ui/afx_message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <string>
#include <vector>

#include "platform/core/string_table.h"
#include "platform/ui/app.h"
#include "platform/ui/dialog_window.h"

int AfxMessageBox(LPCTSTR text, UINT type, UINT) {
    CWnd* main = AfxGetMainWnd();
    return MessageBoxA(main ? main->m_hWnd : nullptr, text ? text : "", AfxGetAppName(), type);
}

int AfxMessageBox(UINT promptId, UINT type, UINT helpId) {
    std::string text;
    platform::LookupString(promptId, text);
    return AfxMessageBox(text.c_str(), type, helpId);
}

namespace platform {
namespace {

struct BoxButton {
    const char* label;
    int result;
    QMessageBox::ButtonRole role;
};

// The buttons of each box type, in their order on the original platform.
std::vector<BoxButton> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: return {{"确定", IDOK, QMessageBox::AcceptRole}, {"取消", IDCANCEL, QMessageBox::RejectRole}};
        case 2: /* MB_ABORTRETRYIGNORE */
            return {{"中止(&A)", IDABORT, QMessageBox::RejectRole},
                    {"重试(&R)", IDRETRY, QMessageBox::AcceptRole},
                    {"忽略(&I)", IDIGNORE, QMessageBox::AcceptRole}};
        case MB_YESNOCANCEL:
            return {{"是(&Y)", IDYES, QMessageBox::YesRole}, {"否(&N)", IDNO, QMessageBox::NoRole},
                    {"取消", IDCANCEL, QMessageBox::RejectRole}};
        case MB_YESNO: return {{"是(&Y)", IDYES, QMessageBox::YesRole}, {"否(&N)", IDNO, QMessageBox::NoRole}};
        case MB_RETRYCANCEL:
            return {{"重试(&R)", IDRETRY, QMessageBox::AcceptRole}, {"取消", IDCANCEL, QMessageBox::RejectRole}};
        default: return {{"确定", IDOK, QMessageBox::AcceptRole}};
    }
}

QMessageBox::Icon IconOfType(UINT type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR: return QMessageBox::Critical;
        case MB_ICONQUESTION: return QMessageBox::Question;
        case MB_ICONEXCLAMATION: return QMessageBox::Warning;
        case MB_ICONINFORMATION: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

}  // namespace

int ShowDialogMessageBox(const MessageBoxRequest& request) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "[%s] %s\n", request.caption.c_str(), request.text.c_str());
        return IDOK;
    }
    QWidget* parent = WidgetOf(request.owner);
    if (!parent || !parent->isVisible()) parent = QApplication::activeModalWidget();
    QMessageBox box(IconOfType(request.type), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    const std::vector<BoxButton> buttons = ButtonsOf(request.type);
    std::vector<std::pair<QAbstractButton*, int>> results;
    QAbstractButton* escape = nullptr;
    int escapeResult = buttons.front().result;
    for (const BoxButton& b : buttons) {
        QPushButton* button = box.addButton(QString::fromUtf8(b.label), b.role);
        results.emplace_back(button, b.result);
        // Esc and the close box answer "cancel" where the box has it, and "OK" on a box of OK alone.
        if (b.result == IDCANCEL || (buttons.size() == 1 && b.result == IDOK)) {
            escape = button;
            escapeResult = b.result;
        }
    }
    box.setDefaultButton(static_cast<QPushButton*>(results.front().first));
    if (escape) box.setEscapeButton(escape);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [button, result] : results)
        if (button == clicked) return result;
    // Closed some other way (a box without a cancel button cannot be escaped on the
    // original platform; here the window manager may still close it).
    return escapeResult;
}

MessageBoxSink InstallDialogMessageBoxSink() { return SetMessageBoxSink(&ShowDialogMessageBox); }

}  // namespace platform
