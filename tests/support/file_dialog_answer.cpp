#include "tests/support/file_dialog_answer.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace testsupport {

namespace {
constexpr int kTryEveryMs = 10;
}

FileDialogAnswer::FileDialogAnswer(std::string path, int giveUpMs)
    : m_path(std::move(path)), m_triesLeft(giveUpMs / kTryEveryMs) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Try(); });
    m_timer.start(kTryEveryMs);
}

void FileDialogAnswer::Try() {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) {
        if (--m_triesLeft <= 0) m_timer.stop();
        return;
    }
    if (--m_triesLeft <= 0) {
        m_timer.stop();
        dialog->reject();
        return;
    }
    if (!m_path.empty()) {
        // Typed into the name field, as a user does: selectFile() leaves a
        // field that has the focus alone, and the dialog may still put its own
        // first name there while it reads its folder. Again until ours holds.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name)
            name->setText(QString::fromStdString(m_path));
        else
            dialog->selectFile(QString::fromStdString(m_path));
        const std::string held = dialog->selectedFiles().value(0).toStdString();
        if (held != m_path && held != m_path + "." + dialog->defaultSuffix().toStdString()) return;
    }
    m_timer.stop();
    title = dialog->windowTitle().toStdString();
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts.push_back(label->text().toStdString());
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (!button->text().isEmpty()) texts.push_back(button->text().toStdString());
    filters = dialog->nameFilters();
    if (m_path.empty())
        dialog->reject();
    else
        static_cast<QDialog*>(dialog)->accept();  // as its accept button does
    answered = true;
}

}  // namespace testsupport
