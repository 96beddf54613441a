// The message-box sink of a program with a display: a real, modal QMessageBox.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

#include "platform/ui/afx_message_box.h"
#include "platform/ui/dialog_window.h"

namespace platform {
namespace {

QMessageBox::Icon IconOfType(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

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
    // The one button: Enter, Esc and the close box all answer OK.
    QPushButton* ok = box.addButton(QString::fromUtf8("确定"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
    return IDOK;
}

}  // namespace

MessageBoxSink InstallDialogMessageBoxSink() { return SetMessageBoxSink(&ShowDialogMessageBox); }

}  // namespace platform
